#include "quillet/api/CameraAnswers.h"

bool answer_good(const uint8_t answer[kAnswerBytes], uint8_t code) {
    return answer[0] == code && answer[1] == 0;
}

void decode_offset_gain(const uint8_t answer[kAnswerBytes], int cameraType, int* offset, int* gain) {
    *gain = answer[4] | (answer[5] << 8);
    int value = answer[6] | (answer[7] << 8);
    if (cameraType == 1 && (value & 0x100) != 0)
        value = -(value & 0xFF);
    *offset = value;
}

int decode_delay(const uint8_t answer[kAnswerBytes]) {
    return answer[4] | (answer[5] << 8) | ((answer[6] & 0x7F) << 16);
}

int colour_letter_kind(uint8_t letter) {
    switch (letter) {
    case 'M':
    case 'm':
    case 'n':
        return 0;
    case 'C':
    case 'c':
    case 'F':
    case 'k':
        return 1;
    default:
        return -1;
    }
}
