/* Camera identities: the values by which the bus access library, the camera control library, the
 * firmware updater and the simulated bus recognise a camera.
 *
 * A camera's 64-bit GUID carries its vendor OUI in bits 63..40 and its model id in bits 39..16; the camera
 * type tables are keyed by that pair. The model ids and which firm's OUI each model carries are fixed by the
 * camera table. The OUI values themselves and the device-interface class GUIDs are our own choice:
 *
 *  - OUIs are taken from the locally administered block (first octet 0x0E: U/L bit set, group bit clear), so
 *    they can never collide with a vendor id registered with the IEEE. The second and third octets spell the
 *    firm's initials. 0xFFFFFF stands for a device without a registered OUI.
 *  - The 36 device-interface class GUIDs are random (version 4) UUIDs drawn once for this system. Entries
 *    0..22 are the classes of the maker's own 1394 driver (the Vexilink subset), 23..34 the classes of the
 *    OEM firms' cameras, 35 is held in reserve. Each 1394 model is listed under one class; USB models under
 *    none (VLK_WGUID_NONE).
 *
 * Every table that names a camera model uses these constants by model name, never by row number.
 * Plain C: usable from C and C++ translation units, no dependencies. */
#ifndef VEXILINK_IDENTITIES_H
#define VEXILINK_IDENTITIES_H

/* Aligned tables: kept out of automatic formatting. */
/* clang-format off */

/* Vendor OUIs (24 bits). */
#define VLK_OUI_MAKER        0x0E4B56u /* Kelvaron, the maker of the Orvanta cameras */
#define VLK_OUI_DARVO        0x0E4456u /* Darvo Microsystems */
#define VLK_OUI_ZUK          0x0E5A4Bu
#define VLK_OUI_TESMOR       0x0E5453u
#define VLK_OUI_QOR          0x0E514Fu
#define VLK_OUI_UNREGISTERED 0xFFFFFFu /* a device that carries no registered OUI */

/* GUID of a camera: vendor OUI, model id, and a 16-bit serial in the low bits. */
#define VLK_MAKE_GUID(oui, model, serial)                                                      \
  ((((unsigned long long)(oui) & 0xFFFFFFull) << 40) |                                        \
   (((unsigned long long)(model) & 0xFFFFFFull) << 16) | ((unsigned long long)(serial) & 0xFFFFull))
#define VLK_GUID_OUI(guid)   ((unsigned)(((unsigned long long)(guid) >> 40) & 0xFFFFFFu))
#define VLK_GUID_MODEL(guid) ((unsigned)(((unsigned long long)(guid) >> 16) & 0xFFFFFFu))

/* The maker's USB cameras: model ids 0xF0xxxx, i.e. GUID bits 39..32 from 0xF0 to 0xFF. */
#define VLK_USB_MODEL_FIRST 0xF00000u
#define VLK_USB_MODEL_LAST  0xFFFFFFu

/* Model ids (24 bits) and vendor of every model name of the camera table, in table order.
 * Names whose key another model already carries (T101 = T100, T104 = T103, T142_usb = Halvorsund_usb) are
 * one camera for recognition. The two rows named "nn" are told apart by their model id. */
#define VLK_MODEL_ORVANTA_T100       0x000001u /* "OrvantaT100" */
#define VLK_MODEL_ORVANTA_T101       0x000001u /* "Orvanta T101" */
#define VLK_MODEL_ORVANTA_T102       0x000005u /* "OrvantaT102" */
#define VLK_MODEL_ORVANTA_T103       0x000002u /* "Orvanta T103" */
#define VLK_MODEL_ORVANTA_T104       0x000002u /* "Orvanta T104" */
#define VLK_MODEL_ORVANTA_T105       0x00000Au /* "Orvanta T105" */
#define VLK_MODEL_ORVANTA_T106       0x000006u /* "Orvanta T106" */
#define VLK_MODEL_ORVANTA_T107       0x000004u /* "Orvanta T107" */
#define VLK_MODEL_ORVANTA_T108       0x000008u /* "Orvanta T108" */
#define VLK_MODEL_ORVANTA_T109       0x000009u /* "Orvanta T109" */
#define VLK_MODEL_ORVANTA_T110       0x000007u /* "Orvanta T110" */
#define VLK_MODEL_ORVANTA_T111       0x00000Cu /* "Orvanta T111" */
#define VLK_MODEL_ORVANTA_T112       0x00000Du /* "Orvanta T112" */
#define VLK_MODEL_ORVANTA_T113       0x00000Bu /* "Orvanta T113" */
#define VLK_MODEL_ORVANTA_T114       0x00000Eu /* "OrvantaT114" */
#define VLK_MODEL_ORVANTA_T115       0x00000Fu /* "Orvanta T115" */
#define VLK_MODEL_ORVANTA_T116       0x000010u /* "Orvanta T116" */
#define VLK_MODEL_ORVANTA_T117       0x000011u /* "Orvanta T117" */
#define VLK_MODEL_ORVANTA_T118       0x000014u /* "OrvantaT118" */
#define VLK_MODEL_ORVANTA_T119       0x000015u /* "OrvantaT119" */
#define VLK_MODEL_NN_16              0x000016u /* "nn" */
#define VLK_MODEL_ORVANTA_T121       0x000017u /* "OrvantaT121" */
#define VLK_MODEL_ORVANTA_T122       0x000018u /* "OrvantaT122" */
#define VLK_MODEL_ORVANTA_T123       0x000001u /* "Orvanta T123" */
#define VLK_MODEL_ORVANTA_T124       0x000019u /* "Orvanta T124" */
#define VLK_MODEL_NN_1A              0x00001Au /* "nn" */
#define VLK_MODEL_ORVANTA_T126       0x00001Bu /* "Orvanta T126" */
#define VLK_MODEL_ORVANTA_T127       0x00001Cu /* "Orvanta T127" */
#define VLK_MODEL_ORVANTA_T128       0x00000Au /* "Orvanta T128" */
#define VLK_MODEL_ORVANTA_T129       0x00001Du /* "Orvanta T129" */
#define VLK_MODEL_ORVANTA_T130       0x00001Eu /* "Orvanta T130" */
#define VLK_MODEL_ORVANTA_T131       0x000001u /* "Orvanta T131" */
#define VLK_MODEL_ORVANTA_T132       0x000020u /* "Orvanta T132" */
#define VLK_MODEL_ORVANTA_T133       0x000001u /* "Orvanta T133" */
#define VLK_MODEL_ORVANTA_T134       0x000022u /* "Orvanta T134" */
#define VLK_MODEL_ORVANTA_T135       0x000023u /* "Orvanta T135" */
#define VLK_MODEL_ORVANTA_T136       0x000024u /* "Orvanta T136" */
#define VLK_MODEL_ORVANTA_T137_USB   0xF00001u /* "Orvanta T137_usb" */
#define VLK_MODEL_ORVANTA_T138       0x000025u /* "Orvanta T138" */
#define VLK_MODEL_TRIVANE            0x000002u /* "Trivane" */
#define VLK_MODEL_ORVANTA_T140       0x000027u /* "Orvanta T140" */
#define VLK_MODEL_HALVORSUND_USB     0xF00003u /* "Halvorsund_usb" */
#define VLK_MODEL_ORVANTA_T142_USB   0xF00003u /* "Orvanta T142_usb" */
#define VLK_MODEL_ORVANTA_T143       0x000002u /* "Orvanta T143" */
#define VLK_MODEL_ORVANTA_DRELL      0x000029u /* "Orvanta Drell" */
#define VLK_MODEL_ORVANTA_T145       0x000003u /* "Orvanta T145" */
#define VLK_MODEL_ORVANTA_T146       0x00002Au /* "Orvanta T146" */
#define VLK_MODEL_ORVANTA_T147       0x00002Bu /* "Orvanta T147" */
#define VLK_MODEL_ORVANTA_TARVI      0x00002Cu /* "Orvanta Tarvi" */
#define VLK_MODEL_ORVANTA_T149       0x000004u /* "Orvanta T149" */
#define VLK_MODEL_ORVANTA_T150       0x000005u /* "Orvanta T150" */
#define VLK_MODEL_ORVANTA_T151_USB   0xF00004u /* "Orvanta T151_usb" */
#define VLK_MODEL_ORVANTA_T152       0x00002Du /* "Orvanta T152" */
#define VLK_MODEL_ORVANTA_T153       0x00002Eu /* "Orvanta T153" */
#define VLK_MODEL_ORVANTA_T154       0x000030u /* "Orvanta T154" */
#define VLK_MODEL_ORVANTA_T155       0x000031u /* "Orvanta T155" */
#define VLK_MODEL_ORVANTA_T156       0x000006u /* "Orvanta T156" */
#define VLK_MODEL_ORVANTA_T157       0x1FFFFFu /* "Orvanta T157" */
#define VLK_MODEL_ORVANTA_T158       0x2FFFFFu /* "Orvanta T158" */
#define VLK_MODEL_ORVANTA_T159       0x3FFFFFu /* "Orvanta T159" */
#define VLK_MODEL_ORVANTA_T160_USB   0xF00005u /* "Orvanta T160_usb" */
#define VLK_MODEL_ORVANTA_T161       0x000007u /* "Orvanta T161" */
#define VLK_MODEL_ORVANTA_T162       0xFFFFFFu /* "Orvanta T162" */

#define VLK_VENDOR_ORVANTA_T100      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T101      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T102      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T103      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T104      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T105      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T106      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T107      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T108      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T109      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T110      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T111      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T112      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T113      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T114      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T115      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T116      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T117      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T118      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T119      VLK_OUI_MAKER
#define VLK_VENDOR_NN_16             VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T121      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T122      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T123      VLK_OUI_DARVO
#define VLK_VENDOR_ORVANTA_T124      VLK_OUI_MAKER
#define VLK_VENDOR_NN_1A             VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T126      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T127      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T128      VLK_OUI_ZUK
#define VLK_VENDOR_ORVANTA_T129      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T130      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T131      VLK_OUI_TESMOR
#define VLK_VENDOR_ORVANTA_T132      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T133      VLK_OUI_QOR
#define VLK_VENDOR_ORVANTA_T134      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T135      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T136      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T137_USB  VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T138      VLK_OUI_MAKER
#define VLK_VENDOR_TRIVANE           VLK_OUI_TESMOR
#define VLK_VENDOR_ORVANTA_T140      VLK_OUI_MAKER
#define VLK_VENDOR_HALVORSUND_USB    VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T142_USB  VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T143      VLK_OUI_QOR
#define VLK_VENDOR_ORVANTA_DRELL     VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T145      VLK_OUI_TESMOR
#define VLK_VENDOR_ORVANTA_T146      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T147      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_TARVI     VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T149      VLK_OUI_TESMOR
#define VLK_VENDOR_ORVANTA_T150      VLK_OUI_TESMOR
#define VLK_VENDOR_ORVANTA_T151_USB  VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T152      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T153      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T154      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T155      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T156      VLK_OUI_TESMOR
#define VLK_VENDOR_ORVANTA_T157      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T158      VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T159      VLK_OUI_UNREGISTERED
#define VLK_VENDOR_ORVANTA_T160_USB  VLK_OUI_MAKER
#define VLK_VENDOR_ORVANTA_T161      VLK_OUI_TESMOR
#define VLK_VENDOR_ORVANTA_T162      VLK_OUI_MAKER

/* The universal boards' model ids, under which products built on them first appear. */
#define VLK_MODEL_BOARD_A VLK_MODEL_ORVANTA_T157
#define VLK_MODEL_BOARD_B VLK_MODEL_ORVANTA_T158
#define VLK_MODEL_BOARD_C VLK_MODEL_ORVANTA_T159

/* Device-interface class GUIDs. Each VLK_WGUID_nn_INIT initialises a Windows-style GUID record
 * {Data1 (32 bits), Data2 (16), Data3 (16), Data4[8]}; VLK_WGUIDS_INIT lists all 36 in table order. */
#define VLK_NUMBER_OF_WGUIDS          36
#define VLK_NUMBER_OF_VEXILINK_WGUIDS 23
#define VLK_WGUID_NONE                (-1)
#define VLK_WGUID_00_INIT { 0xC037C489u, 0x346Fu, 0x4182u, { 0xB0, 0x7C, 0x0C, 0xEC, 0x13, 0x81, 0xFF, 0x4B } }
#define VLK_WGUID_01_INIT { 0xCB2A3FBEu, 0xA0E1u, 0x40E7u, { 0x87, 0x0B, 0x24, 0x98, 0x8D, 0x27, 0xD1, 0xFC } }
#define VLK_WGUID_02_INIT { 0xD9DB516Eu, 0x7F19u, 0x4B52u, { 0xB9, 0xFA, 0xA8, 0x72, 0xEA, 0x58, 0xFC, 0x97 } }
#define VLK_WGUID_03_INIT { 0x402350CAu, 0x9DFCu, 0x46B6u, { 0xA8, 0x87, 0x85, 0xAD, 0x79, 0xFF, 0x9B, 0x0D } }
#define VLK_WGUID_04_INIT { 0xAB268205u, 0xE4E7u, 0x4609u, { 0x9A, 0xC3, 0xD6, 0x48, 0x0F, 0xD5, 0xDB, 0xFC } }
#define VLK_WGUID_05_INIT { 0xDAC9D624u, 0x80D4u, 0x420Eu, { 0xB6, 0xB7, 0xD8, 0xEE, 0x0C, 0xF9, 0x7A, 0x0A } }
#define VLK_WGUID_06_INIT { 0x932E4BB1u, 0xFF89u, 0x463Eu, { 0x86, 0xF0, 0x51, 0x0A, 0x4E, 0xF5, 0xBF, 0x75 } }
#define VLK_WGUID_07_INIT { 0x50606688u, 0xE87Cu, 0x42B1u, { 0xB9, 0x9A, 0xB8, 0xD7, 0x69, 0x40, 0x18, 0x1B } }
#define VLK_WGUID_08_INIT { 0xD3183E96u, 0xA85Au, 0x4FAAu, { 0xA4, 0x6E, 0xD0, 0xAB, 0x08, 0x5C, 0xAA, 0xC5 } }
#define VLK_WGUID_09_INIT { 0xFC84AFC4u, 0x6FBEu, 0x484Eu, { 0x93, 0xB5, 0x26, 0xF7, 0x6E, 0x63, 0x05, 0xE5 } }
#define VLK_WGUID_10_INIT { 0x587966BBu, 0x9B6Du, 0x407Fu, { 0x94, 0x7C, 0x78, 0x43, 0x23, 0x60, 0x83, 0xE4 } }
#define VLK_WGUID_11_INIT { 0x7C1A9346u, 0x7021u, 0x422Fu, { 0xA5, 0xC2, 0xA7, 0x4F, 0x21, 0xBE, 0x32, 0x0E } }
#define VLK_WGUID_12_INIT { 0xF8DBE67Eu, 0xB1D9u, 0x4F52u, { 0x8B, 0xE2, 0xCD, 0x97, 0x31, 0x7A, 0x45, 0x5D } }
#define VLK_WGUID_13_INIT { 0x90B7012Au, 0xB74Eu, 0x4203u, { 0x83, 0x40, 0x7D, 0x6B, 0xDD, 0xE9, 0x99, 0xB9 } }
#define VLK_WGUID_14_INIT { 0x1C0152E1u, 0x0DC8u, 0x4F3Bu, { 0xAA, 0xAF, 0x9B, 0x42, 0xC1, 0x3C, 0xF1, 0x0E } }
#define VLK_WGUID_15_INIT { 0x9ACD6C41u, 0x3AFFu, 0x4A7Bu, { 0xB7, 0x6F, 0xD5, 0xD9, 0x1A, 0xA0, 0x9A, 0x3F } }
#define VLK_WGUID_16_INIT { 0xBB9E8FBEu, 0x84D3u, 0x4DEBu, { 0xB7, 0x6C, 0x5C, 0xDA, 0x37, 0x28, 0x61, 0x2B } }
#define VLK_WGUID_17_INIT { 0x5CEDE450u, 0x1A00u, 0x49F4u, { 0xA2, 0x6B, 0x9B, 0x85, 0xCE, 0x2E, 0x68, 0x6A } }
#define VLK_WGUID_18_INIT { 0x910C020Du, 0x0B79u, 0x4D3Cu, { 0x8A, 0x88, 0x2F, 0x6B, 0xD2, 0x5F, 0xF8, 0x9B } }
#define VLK_WGUID_19_INIT { 0x9C52DC9Cu, 0x7017u, 0x4E18u, { 0x83, 0x39, 0x55, 0xBC, 0x0D, 0x0B, 0x4B, 0x4F } }
#define VLK_WGUID_20_INIT { 0xBED2C476u, 0xD217u, 0x4D0Au, { 0x8B, 0x1F, 0x2F, 0x92, 0x2B, 0xA1, 0xF0, 0xC3 } }
#define VLK_WGUID_21_INIT { 0xC4860458u, 0x238Bu, 0x44F1u, { 0x9F, 0xBF, 0xF3, 0x39, 0xEC, 0x04, 0x21, 0x41 } }
#define VLK_WGUID_22_INIT { 0x261AECA3u, 0x29AAu, 0x437Eu, { 0x9A, 0x16, 0x36, 0x75, 0x04, 0x5B, 0xBA, 0x8A } }
#define VLK_WGUID_23_INIT { 0x2D4CA420u, 0x71F0u, 0x4E93u, { 0xAD, 0xD9, 0xD8, 0x8A, 0xF5, 0xF6, 0x76, 0x27 } }
#define VLK_WGUID_24_INIT { 0xC31B6C99u, 0xD421u, 0x41F2u, { 0x9B, 0x20, 0x4E, 0x9A, 0x71, 0xEA, 0xD8, 0xCF } }
#define VLK_WGUID_25_INIT { 0x88A53879u, 0x6337u, 0x477Cu, { 0xB2, 0x3D, 0x14, 0x82, 0x78, 0x8B, 0x93, 0x15 } }
#define VLK_WGUID_26_INIT { 0x92153834u, 0x88AEu, 0x4722u, { 0xAF, 0xF3, 0x09, 0x6A, 0x37, 0x65, 0x1D, 0x27 } }
#define VLK_WGUID_27_INIT { 0x2939CF2Eu, 0x6511u, 0x466Bu, { 0x90, 0x18, 0xAD, 0x86, 0x01, 0xCB, 0x74, 0x24 } }
#define VLK_WGUID_28_INIT { 0x386DD566u, 0xB444u, 0x4A6Du, { 0xAE, 0xF4, 0xF9, 0x3C, 0xAE, 0x57, 0xB1, 0x93 } }
#define VLK_WGUID_29_INIT { 0x5CA2C30Eu, 0x2459u, 0x4FB5u, { 0xB1, 0xBF, 0xE8, 0x1B, 0x4A, 0xF9, 0x0D, 0xB8 } }
#define VLK_WGUID_30_INIT { 0xEF39762Au, 0x9C45u, 0x4285u, { 0x8B, 0x04, 0xD3, 0x2D, 0x33, 0x30, 0x17, 0xC5 } }
#define VLK_WGUID_31_INIT { 0x65CB7E50u, 0xB977u, 0x4573u, { 0x95, 0xF6, 0x2A, 0x80, 0x82, 0x7D, 0x9D, 0x1A } }
#define VLK_WGUID_32_INIT { 0xBC9EB92Cu, 0x027Bu, 0x4B9Au, { 0x84, 0xE4, 0x99, 0x4B, 0xED, 0x3C, 0x3C, 0x47 } }
#define VLK_WGUID_33_INIT { 0x2E91114Fu, 0x1C73u, 0x46FAu, { 0xA7, 0x20, 0x51, 0x4C, 0x84, 0x1A, 0xFC, 0x56 } }
#define VLK_WGUID_34_INIT { 0x01D75784u, 0x2D20u, 0x4439u, { 0x92, 0x22, 0xDE, 0xD2, 0xBE, 0x7E, 0x16, 0x83 } }
#define VLK_WGUID_35_INIT { 0xE6B516A3u, 0x393Au, 0x45A9u, { 0x8D, 0x06, 0x9F, 0xE5, 0xCE, 0x08, 0x5C, 0x12 } }
#define VLK_WGUIDS_INIT \
  VLK_WGUID_00_INIT, \
  VLK_WGUID_01_INIT, \
  VLK_WGUID_02_INIT, \
  VLK_WGUID_03_INIT, \
  VLK_WGUID_04_INIT, \
  VLK_WGUID_05_INIT, \
  VLK_WGUID_06_INIT, \
  VLK_WGUID_07_INIT, \
  VLK_WGUID_08_INIT, \
  VLK_WGUID_09_INIT, \
  VLK_WGUID_10_INIT, \
  VLK_WGUID_11_INIT, \
  VLK_WGUID_12_INIT, \
  VLK_WGUID_13_INIT, \
  VLK_WGUID_14_INIT, \
  VLK_WGUID_15_INIT, \
  VLK_WGUID_16_INIT, \
  VLK_WGUID_17_INIT, \
  VLK_WGUID_18_INIT, \
  VLK_WGUID_19_INIT, \
  VLK_WGUID_20_INIT, \
  VLK_WGUID_21_INIT, \
  VLK_WGUID_22_INIT, \
  VLK_WGUID_23_INIT, \
  VLK_WGUID_24_INIT, \
  VLK_WGUID_25_INIT, \
  VLK_WGUID_26_INIT, \
  VLK_WGUID_27_INIT, \
  VLK_WGUID_28_INIT, \
  VLK_WGUID_29_INIT, \
  VLK_WGUID_30_INIT, \
  VLK_WGUID_31_INIT, \
  VLK_WGUID_32_INIT, \
  VLK_WGUID_33_INIT, \
  VLK_WGUID_34_INIT, \
  VLK_WGUID_35_INIT

/* The class each model is listed under: an index into the 36 GUIDs, or VLK_WGUID_NONE. */
#define VLK_WGUID_INDEX_ORVANTA_T100       0
#define VLK_WGUID_INDEX_ORVANTA_T101       0
#define VLK_WGUID_INDEX_ORVANTA_T102       1
#define VLK_WGUID_INDEX_ORVANTA_T103       2
#define VLK_WGUID_INDEX_ORVANTA_T104       2
#define VLK_WGUID_INDEX_ORVANTA_T105       3
#define VLK_WGUID_INDEX_ORVANTA_T106       4
#define VLK_WGUID_INDEX_ORVANTA_T107       5
#define VLK_WGUID_INDEX_ORVANTA_T108       6
#define VLK_WGUID_INDEX_ORVANTA_T109       7
#define VLK_WGUID_INDEX_ORVANTA_T110       8
#define VLK_WGUID_INDEX_ORVANTA_T111       9
#define VLK_WGUID_INDEX_ORVANTA_T112       10
#define VLK_WGUID_INDEX_ORVANTA_T113       11
#define VLK_WGUID_INDEX_ORVANTA_T114       12
#define VLK_WGUID_INDEX_ORVANTA_T115       13
#define VLK_WGUID_INDEX_ORVANTA_T116       14
#define VLK_WGUID_INDEX_ORVANTA_T117       15
#define VLK_WGUID_INDEX_ORVANTA_T118       16
#define VLK_WGUID_INDEX_ORVANTA_T119       17
#define VLK_WGUID_INDEX_NN_16              18
#define VLK_WGUID_INDEX_ORVANTA_T121       19
#define VLK_WGUID_INDEX_ORVANTA_T122       20
#define VLK_WGUID_INDEX_ORVANTA_T123       23
#define VLK_WGUID_INDEX_ORVANTA_T124       21
#define VLK_WGUID_INDEX_NN_1A              22
#define VLK_WGUID_INDEX_ORVANTA_T126       0
#define VLK_WGUID_INDEX_ORVANTA_T127       1
#define VLK_WGUID_INDEX_ORVANTA_T128       24
#define VLK_WGUID_INDEX_ORVANTA_T129       2
#define VLK_WGUID_INDEX_ORVANTA_T130       3
#define VLK_WGUID_INDEX_ORVANTA_T131       25
#define VLK_WGUID_INDEX_ORVANTA_T132       4
#define VLK_WGUID_INDEX_ORVANTA_T133       26
#define VLK_WGUID_INDEX_ORVANTA_T134       5
#define VLK_WGUID_INDEX_ORVANTA_T135       6
#define VLK_WGUID_INDEX_ORVANTA_T136       7
#define VLK_WGUID_INDEX_ORVANTA_T137_USB   VLK_WGUID_NONE
#define VLK_WGUID_INDEX_ORVANTA_T138       8
#define VLK_WGUID_INDEX_TRIVANE            27
#define VLK_WGUID_INDEX_ORVANTA_T140       9
#define VLK_WGUID_INDEX_HALVORSUND_USB     VLK_WGUID_NONE
#define VLK_WGUID_INDEX_ORVANTA_T142_USB   VLK_WGUID_NONE
#define VLK_WGUID_INDEX_ORVANTA_T143       28
#define VLK_WGUID_INDEX_ORVANTA_DRELL      10
#define VLK_WGUID_INDEX_ORVANTA_T145       29
#define VLK_WGUID_INDEX_ORVANTA_T146       11
#define VLK_WGUID_INDEX_ORVANTA_T147       12
#define VLK_WGUID_INDEX_ORVANTA_TARVI      13
#define VLK_WGUID_INDEX_ORVANTA_T149       30
#define VLK_WGUID_INDEX_ORVANTA_T150       31
#define VLK_WGUID_INDEX_ORVANTA_T151_USB   VLK_WGUID_NONE
#define VLK_WGUID_INDEX_ORVANTA_T152       14
#define VLK_WGUID_INDEX_ORVANTA_T153       15
#define VLK_WGUID_INDEX_ORVANTA_T154       16
#define VLK_WGUID_INDEX_ORVANTA_T155       17
#define VLK_WGUID_INDEX_ORVANTA_T156       32
#define VLK_WGUID_INDEX_ORVANTA_T157       18
#define VLK_WGUID_INDEX_ORVANTA_T158       19
#define VLK_WGUID_INDEX_ORVANTA_T159       33
#define VLK_WGUID_INDEX_ORVANTA_T160_USB   VLK_WGUID_NONE
#define VLK_WGUID_INDEX_ORVANTA_T161       34
#define VLK_WGUID_INDEX_ORVANTA_T162       20

/* clang-format on */

#endif /* VEXILINK_IDENTITIES_H */
