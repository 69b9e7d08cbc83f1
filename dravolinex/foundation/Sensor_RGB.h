#pragma once

#include "dravolinex/foundation/Export.h"

// One camera colour: the sensor's red, green and blue response.
class DLX_API Sensor_RGB {
public:
    double R = 0.0;
    double G = 0.0;
    double B = 0.0;

    Sensor_RGB() = default;
    Sensor_RGB(double r, double g, double b) : R(r), G(g), B(b) {}
    virtual ~Sensor_RGB() = default;

    Sensor_RGB(const Sensor_RGB&) = default;
    Sensor_RGB& operator=(const Sensor_RGB&) = default;
};
