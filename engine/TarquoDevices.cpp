// The exports that need no instance: still pictures, device lists, the microphone test and
// the microphone level.
#include "StillPicture.h"
#include "Tarquo.h"

extern "C" {

int Tarquo_CvtToPicture(const MediaFrameInfo* info, const uint8_t* src, int len, int kind, uint8_t** out,
                        int* outLen, int width, int height) {
    return CStillPicture::Convert(info, src, len, kind, out, outLen, width, height);
}

}  // extern "C"
