// The camera control library's result codes as Stelmar's. Codes the table does not name become
// TVR_FAILED; no library code becomes 6 or 16, which have no message.
#include "stelmar/over_qlet/Stelmar.h"

namespace stelmar {

namespace {

struct CodePair {
    int qlet;
    tvrErr tvr;
};

// clang-format off
constexpr CodePair kCodes[] = {
    {0,  TVR_NOERR},
    {1,  TVR_FAILED},                   // general failure
    {2,  TVR_PARAMERR},                 // invalid argument
    {3,  TVR_NOCAMERA},                 // bus: camera not found
    {4,  TVR_FAILED},
    {8,  TVR_INVALIDCAMERATYPE},        // model not in the camera table
    {9,  TVR_NOCAMERA},                 // camera not registered / not connected
    {10, TVR_CAMERABUSY},
    {11, TVR_CAMERANOTSTARTED},
    {16, TVR_CAMERANOTSTARTED},         // not online
    {19, TVR_INITERR},                  // bus library not initialised
    {21, TVR_FAILED},
    {22, TVR_ACQUISITION_RUNNING},
    {25, TVR_DOWNLOADERR},              // shading image with a bad frame
    {26, TVR_CAMERABUSY},               // still connected elsewhere
    {27, TVR_CAMERAINLOADERMODE},
    {29, TVR_ABORTERR},                 // shading acquisition aborted
    {30, TVR_BLACKREFTOOBRIGHT},
    {31, TVR_WHITEREFTOODARK},
    {32, TVR_WHITEREFTOOBRIGHT},
    {43, TVR_ABORTERR},                 // piezo calibration cancelled
    {44, TVR_PIEZOCALBADIMAGE},         // piezo step found no usable shots
    {45, TVR_ACQUISITION_RUNNING},      // a start already under way
    {48, TVR_IMAGETRANSFER_NOTOPEN},
    {50, TVR_ABORTERR},                 // transfer cancelled
};
// clang-format on

} // namespace

tvrErr fromQlet(int qletResult) {
    for (const CodePair& p : kCodes)
        if (p.qlet == qletResult)
            return p.tvr;
    return TVR_FAILED;
}

} // namespace stelmar
