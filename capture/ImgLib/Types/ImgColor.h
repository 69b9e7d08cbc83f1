#pragma once

// An RGB triple of doubles with component-wise arithmetic: the value type of the colour functions.

class ImgColor {
public:
    constexpr explicit ImgColor(double v = 0.0) : red(v), green(v), blue(v) {}
    constexpr ImgColor(double r, double g, double b) : red(r), green(g), blue(b) {}

    // Each changes the value and answers a copy of the result.
    ImgColor operator+=(const ImgColor& c);
    ImgColor operator-=(const ImgColor& c);
    ImgColor operator*=(const ImgColor& c);
    // A divisor component of 0 gives not-a-number in that component.
    ImgColor operator/=(const ImgColor& c);
    ImgColor operator*=(double f);
    // A divisor of 0 makes all three not-a-number.
    ImgColor operator/=(double f);

    // The largest component.
    double Max() const;

    // 0 red, 1 green, 2 blue; any other index is logged to the debug log and thrown as
    // std::out_of_range.
    double& operator[](int index);
    double operator[](int index) const;

    static const ImgColor zero;
    static const ImgColor one;

    double red;
    double green;
    double blue;
};
