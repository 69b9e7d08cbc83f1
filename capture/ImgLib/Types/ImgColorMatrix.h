#pragma once

// A 3 x 3 matrix of doubles, row-major; a new one is the identity.

class ImgColorMatrix {
public:
    ImgColorMatrix() { SetIdentity(); }

    void SetIdentity();
    // The three values of a row (0..2); any other row is logged to the debug log and thrown as
    // std::out_of_range.
    double* operator[](short row);
    const double* operator[](short row) const;

private:
    double m_[3][3];
};

// p[i][j] = a[i][0] b[0][j] + a[i][1] b[1][j] + a[i][2] b[2][j], summed in that order.
ImgColorMatrix operator*(const ImgColorMatrix& a, const ImgColorMatrix& b);
