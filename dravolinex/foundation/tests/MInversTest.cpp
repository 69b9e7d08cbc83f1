#include "dravolinex/foundation/LinearAlgebra.h"
#include "dravolinex/foundation/tests/EigenTestUtil.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

namespace {

DMatrix FromEigen(const Eigen::MatrixXd& e) {
    DMatrix m(static_cast<int>(e.rows()), static_cast<int>(e.cols()));
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.columns; ++c)
            m.data[r * m.columns + c] = e(r, c);
    return m;
}

} // namespace

TEST(MInversTest, AgreesWithAnIndependentInverseOnRandomRegularMatrices) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    for (int n : {3, 6}) {
        int tested = 0;
        for (int trial = 0; trial < 20; ++trial) {
            Eigen::MatrixXd a(n, n);
            for (int i = 0; i < n * n; ++i)
                a.data()[i] = value(rng);
            Eigen::FullPivLU<Eigen::MatrixXd> lu(a);
            const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a);
            const double condition = svd.singularValues()(0) / svd.singularValues()(n - 1);
            if (condition > 1e4)
                continue; // leave near-singular draws to the singular test
            DMatrix A = FromEigen(a), X(n, n);
            ASSERT_EQ(MInvers(&A, &X, 1e-12, 200), 1);
            const Eigen::MatrixXd expected = lu.inverse();
            EXPECT_LT((ToEigen(X) - expected).norm(), 1e-9 * expected.norm()) << n << "x" << n << " trial " << trial;
            EXPECT_TRUE(ToEigen(A) == a) << "A must not change";
            ++tested;
        }
        EXPECT_GE(tested, 15) << n << "x" << n;
    }
}

TEST(MInversTest, IdentityAndTheStartMatrix) {
    DMatrix I, X(3, 3);
    EinheitsMatrix(&I, 3);
    ASSERT_EQ(MInvers(&I, &X, 1e-12, 100), 1);
    EXPECT_LE((ToEigen(X) - Eigen::MatrixXd::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-12);

    // With no iteration the result is s * transpose(s * A) = transpose(A) / (1.21 * sum of squares).
    Eigen::MatrixXd a(3, 3);
    a << 2, -1, 0.5, 0, 3, 1, -4, 2, 1;
    DMatrix A = FromEigen(a);
    ASSERT_EQ(MInvers(&A, &X, 1e-12, 0), 1);
    const Eigen::MatrixXd start = a.transpose() / (1.21 * a.squaredNorm());
    EXPECT_LT((ToEigen(X) - start).cwiseAbs().maxCoeff(), 1e-16);

    // The output may be the input.
    ASSERT_EQ(MInvers(&A, &A, 1e-12, 200), 1);
    EXPECT_LT((ToEigen(A) - a.inverse()).norm(), 1e-10);
}

TEST(MInversTest, SingularMatricesEndWithoutUndefinedBehaviour) {
    // A rank-deficient matrix: the result is no inverse, but the iteration approaches the pseudo-inverse.
    Eigen::MatrixXd a(3, 3);
    a << 1, 2, 3, 2, 4, 6, 1, 0, 1;
    DMatrix A = FromEigen(a), X(3, 3);
    ASSERT_EQ(MInvers(&A, &X, 1e-12, 300), 1);
    const Eigen::MatrixXd x = ToEigen(X);
    EXPECT_GT((a * x - Eigen::MatrixXd::Identity(3, 3)).cwiseAbs().maxCoeff(), 0.1);
    const Eigen::MatrixXd pinv = a.completeOrthogonalDecomposition().pseudoInverse();
    EXPECT_LT((x - pinv).norm(), 1e-8);

    // All zero: the scale is infinite, the iteration turns to NaN and stops at once even without a limit.
    DMatrix Z(4, 4), Y(4, 4);
    for (int i = 0; i < 16; ++i)
        Z.data[i] = 0.0;
    ASSERT_EQ(MInvers(&Z, &Y, 1e-12, INT_MAX), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isnan(Y.data[i]));

    DMatrix empty, emptyOut;
    EXPECT_EQ(MInvers(&empty, &emptyOut, 1e-12, 10), 1);
}
