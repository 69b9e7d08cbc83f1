#pragma once

// A DMatrix as an Eigen matrix, for the tests that check against Eigen's solvers.

#include "dravolinex/foundation/DMatrix.h"

#include <Eigen/Dense>

inline Eigen::MatrixXd ToEigen(const DMatrix& m) {
    Eigen::MatrixXd e(m.rows, m.columns);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.columns; ++c)
            e(r, c) = m.data[r * m.columns + c];
    return e;
}
