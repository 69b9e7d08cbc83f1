#include "quillet/api/ColourCharts.h"

// The 24-patch chart, the patches of its first column top to bottom, then the second column, and so on.
extern const double kChart24[24][3] = {
    {11.542857, 10.1, 7.214286},   {37.421622, 30.1, 6.434152},   {8.842636, 6.1, 32.344186},
    {88.291139, 90.0, 106.518987}, {38.394203, 35.8, 29.573913},  {14.468571, 12.0, 42.102857},
    {14.930962, 23.4, 10.623013},  {57.977848, 59.1, 69.947468},  {18.99243, 19.3, 38.6},
    {29.311765, 19.8, 15.594118},  {20.664537, 12.0, 5.674121},   {35.512658, 36.2, 42.844304},
    {11.020379, 13.8, 7.881043},   {9.311881, 6.6, 16.761386},    {56.333617, 59.1, 10.311064},
    {19.424051, 19.8, 23.434177},  {26.83125, 24.3, 50.11875},    {34.425358, 44.3, 11.867689},
    {30.932189, 19.8, 34.246352},  {8.829114, 9.0, 10.651899},    {32.79621, 43.1, 49.759767},
    {46.544064, 43.1, 8.757763},   {15.4, 19.8, 43.371429},       {3.041139, 3.1, 3.668987},
};

const ColourChart* getcolormatrix(int chart) {
    static const ColourChart kCharts[3] = {
        {24, 3, 3, kChart24},
        {140, 44, 2, kChart140},
        {240, 113, 1, kChart240},
    };
    return chart >= 1 && chart <= 3 ? &kCharts[chart - 1] : nullptr;
}

// The white y is 0.3297 in all three rows and the Adobe red y 0.34: the values the cameras were
// calibrated with.
const MonitorPrimaries* getmonitor_xy(int monitor) {
    static const MonitorPrimaries kSrgb{{0.64, 0.3, 0.15, 0.3127}, {0.33, 0.6, 0.06, 0.3297}};
    static const MonitorPrimaries kAdobe{{0.64, 0.21, 0.15, 0.3127}, {0.34, 0.71, 0.06, 0.3297}};
    static const MonitorPrimaries kEbu{{0.64, 0.29, 0.15, 0.3127}, {0.33, 0.6, 0.06, 0.3297}};
    return monitor == 1 ? &kSrgb : monitor == 2 ? &kAdobe : &kEbu;
}
