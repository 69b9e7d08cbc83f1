/* Constants of the camera wire protocol: camera register addresses, host address ranges, block sizes,
 * command codes, frame request actions and status codes, data request magic numbers and success codes.
 *
 * Byte order on the wire: every block is a record of bytes in host memory; record byte 4k + j travels as
 * bits 8j+7..8j of the big-endian quadlet k. Exceptions: the owner GUID register holds the GUID high quadlet
 * first, and 64-bit host addresses travel low quadlet first. Isochronous payload is not converted.
 *
 * Plain C, header only, no dependencies: shared by the library, the simulated camera and the tests. */
#ifndef VEXILINK_PROTOCOL_H
#define VEXILINK_PROTOCOL_H

/* ---- Camera registers (48-bit addresses in the camera's node) ---- */
#define C1394_ADDR_START_HOSTGUID 0xA00000000000ull      /* 8 bytes: owner GUID, high quadlet first */
#define C1394_ADDR_START_HGUID_VALID 0xA00000000008ull   /* 4 bytes: C1394_HOSTGUID_VALID / _INVALID */
#define C1394_ADDR_START_HOST_ADDR 0xA00000000010ull     /* 8 bytes: host range announcement */
#define C1394_ADDR_START_COMMAND 0xA00000000030ull       /* 36 bytes: command block */
#define C1394_ADDR_START_FRM_REQUEST 0xA00000000060ull   /* up to 48 bytes: frame request */
#define C1394_ADDR_START_DATA_REQUEST 0xA00000000090ull  /* 32 bytes: data request */
#define C1394_ADDR_START_USER_VEXILINK 0xA000000000B0ull /* reserved for the library (Windows build) */
#define C1394_ADDR_START_LARGE_CMD 0xA00000000130ull     /* 2048 bytes: large command block */

#define C1394_ADDR_HOST_START 0xA00000000000ull
#define C1394_ADDR_HOST_END 0xFFFFDFFFFFFFull
#define C1394_ADDR_START_BLOCK 0x9FFFFFFF0000ull
#define C1394_ADDR_START_LAST 0x9FFFFFFF0004ull

#define C1394_HOSTGUID_VALID 0x11111111u
#define C1394_HOSTGUID_INVALID 0x44444444u

/* Sizes of the register blocks. */
#define VLK_HOSTGUID_REG_SIZE 8u
#define VLK_HGUID_VALID_SIZE 4u
#define VLK_HOST_ADDR_REG_SIZE 8u
#define VLK_COMMAND_BLOCK_SIZE 36u
#define VLK_FRAME_REQUEST_SIZE 48u /* the longest frame request; actions 12 and 13 write fewer bytes */
#define VLK_DATA_REQUEST_SIZE 32u
#define VLK_LARGE_COMMAND_SIZE 2048u

/* ---- Host address ranges announced to the camera ---- */
/* The announcement's 64-bit value: range type in bits 63..48, host address in bits 47..0. */
#define VLK_HOST_ADDR_TYPE_SHIFT 48
#define VLK_HOST_ADDR_MASK 0xFFFFFFFFFFFFull

#define VLK_RANGE_RESPONSE_A 1u   /* answers to single and large commands */
#define VLK_RANGE_RESPONSE_B 2u   /* answers to batch commands of type 2 */
#define VLK_RANGE_MESSAGE 3u      /* unsolicited camera messages */
#define VLK_RANGE_FRAME_STATUS 4u /* status of one frame */
#define VLK_RANGE_FRAME_PARAM 5u  /* answers to frame requests */

#define VLK_RESPONSE_SIZE 132u /* size of "response a" and "response b", and of every answer */
#define VLK_MESSAGE_SIZE 128u
#define VLK_FRAME_PARAM_SIZE 192u /* an answer is at most this long */
#define VLK_FRAME_STATUS_SIZE 8u

/* Ranges of one data transfer: not announced, named inside the data request. */
#define ARM_TAG_WRITE_DATA 256u       /* camera reads: the host's data, padded to 4 */
#define ARM_TAG_WRITE_DATA_READY 257u /* camera writes: 8-byte ready message */
#define ARM_TAG_READ_DATA_READY 258u  /* camera writes: ready message at 0, data from byte 8 */
#define VLK_DATA_READY_SIZE 8u

/* ---- Commands ---- */
#define VLK_COMMAND_BYTES 32u /* command bytes of one request */
#define VLK_ANSWER_BYTES 128u /* answer bytes of one request */
#define VLK_LARGE_COMMAND_BYTES 2044u
#define VLK_LARGE_COMMAND_DATA 2040u /* data bytes of one large command at most */
#define VLK_UNIQUE_13_MASK 0x1FFFu

/* Byte 1 of a command block header. */
#define VLK_CMD_TYPE_SINGLE 0u       /* answered in "response a" */
#define VLK_CMD_TYPE_BATCH_ANSWER 2u /* answered in "response b" */
#define VLK_CMD_TYPE_BATCH_SILENT 3u /* no answer */

/* Command codes (command byte 0). */
#define VLK_CMD_VERSION 1u /* version, also used as ping */
#define VLK_CMD_FPGA_TYPE 10u
#define VLK_CMD_VERSION_EX 11u /* version with sub-codes 0, 1, 2 */
#define VLK_CMD_FPGA_STATUS 17u
#define VLK_CMD_TEXT 36u
#define VLK_CMD_DATA_ID_INFO 37u
#define VLK_CMD_OFFSET_GAIN 82u
#define VLK_CMD_EEPROM_DELAYS 83u
#define VLK_CMD_FPGA_LOAD 112u      /* FPGA load in commands */
#define VLK_CMD_LOADER_VERSION 225u /* bootloader commands from here on */
#define VLK_CMD_ERASE 240u
#define VLK_CMD_WRITE_FLASH 241u
#define VLK_CMD_VALIDATE 242u    /* invalidate or validate */
#define VLK_CMD_PROGRAMMING 243u /* begin or end programming */
#define VLK_CMD_FLASH_ID 244u
#define VLK_CMD_ERASE_PARAMS 245u
#define VLK_CMD_START_APPLICATION 250u
#define VLK_CMD_ENTER_BOOTLOADER 251u
/* The application flash the boot loader programs: this many bytes from address 0. */
#define VLK_LOADER_FLASH_SIZE 0x100000u

/* Sub-codes of VLK_CMD_FPGA_LOAD (command byte 1). */
#define VLK_FPGA_LOAD_PREPARE 0x00u /* total length as little-endian 32 bits in bytes 2..5 */
#define VLK_FPGA_LOAD_DATA 0x40u    /* large command: length in bytes 2..3, data from byte 4 */
#define VLK_FPGA_LOAD_FINISH 0x80u

/* Answer bytes that the library reads (answer byte 0 echoes the code, byte 1 the camera's error). */
#define VLK_ANSWER_CODE 0u
#define VLK_ANSWER_ERROR 1u
#define VLK_VERSION_ANSWER_TEXT 12u
#define VLK_FPGA_ANSWER_STATUS 24u
#define VLK_FPGA_ANSWER_CAPABILITIES 25u
#define VLK_FPGA_ANSWER_CAPS_VALID 27u /* capabilities valid when this byte is 0xFF */

/* ---- Frame requests (byte 0 the action) ---- */
#define VLK_FRM_ACTION_OPEN 0u
#define VLK_FRM_ACTION_START 1u
#define VLK_FRM_ACTION_ABORT 10u
#define VLK_FRM_ACTION_SET 12u /* set frame features */
#define VLK_FRM_ACTION_INQUIRY 13u
#define VLK_FRM_ACTION_CLOSE 15u

/* Byte 3 of a start request. */
#define VLK_FRM_START_FLAG_SEQUENCE 0x01u
#define VLK_FRM_START_FLAG_ALWAYS 0x02u
#define VLK_FRM_START_FLAG_ENDLESS 0x10u

/* Inquiry sub-codes (byte 3 of an inquiry; any other value is a value inquiry). */
#define VLK_INQUIRY_COUNTS 0x0Au      /* feature count and block count */
#define VLK_INQUIRY_FEATURE_IDS 0x0Bu /* one block of feature ids */
#define VLK_INQUIRY_SUBACTIONS 0x10u
#define VLK_INQUIRY_SUBACTIONS_2 0x11u /* tells whether 0x0A is supported */

#define VLK_SEQUENCE_MAX 40u      /* sequence indices of a start request, frame type slots */
#define VLK_SET_FEATURES_MAX 11u  /* features of one set request */
#define VLK_VALUE_INQUIRY_MAX 44u /* feature ids of one value inquiry */
#define VLK_FEATURE_IDS_PER_BLOCK 47u
#define VLK_FRM_ABORT_OK 33u /* success byte of an abort answer that counts as success */

/* Frame status byte 2. */
#define FRAME_STATUS_END_TRANSFER 5u
#define FRM_STATUS_ABORT_TRANSFER 6u
#define FRM_STATUS_TRANSFER_ERROR 7u
#define FRM_STATUS_END_TO_VEXILINK_NOTIFY_ON 254u
#define FRM_STATUS_END_TO_VEXILINK_NOTIFY_OFF 255u

/* ---- Data requests ---- */
#define VLK_DATA_MAGIC_TO_CAMERA 0x5AAAu   /* host to camera: the camera reads the data */
#define VLK_DATA_MAGIC_FROM_CAMERA 0xCAAAu /* camera to host: the camera writes the data */

#define VLK_DATA_ID_FPGA 2u  /* FPGA bitstream */
#define VLK_DATA_ID_BATCH 3u /* command batch */

/* 12-bit success codes of a ready message. */
#define VLK_DATA_SUCCESS 0x300u
#define VLK_DATA_USER_FIRST 0xE80u /* user codes, passed on unchanged as results */
#define VLK_DATA_USER_LAST 0xEFFu
#define VLK_DATA_CODE_E01 0xE01u
#define VLK_DATA_CODE_E02 0xE02u
#define VLK_DATA_CODE_E03 0xE03u
#define VLK_DATA_CODE_E04 0xE04u
#define VLK_DATA_CODE_E21 0xE21u
#define VLK_DATA_CODE_E10 0xE10u
#define VLK_DATA_CODE_E11 0xE11u
#define VLK_DATA_CODE_E12 0xE12u
#define VLK_DATA_CODE_E14 0xE14u

/* ---- Isochronous packets ---- */
#define VLK_ISO_TCODE 0xAu /* isochronous data block; a trailer quadlet follows the payload */

#endif /* VEXILINK_PROTOCOL_H */
