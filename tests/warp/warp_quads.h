// Quadrangles for the warp tests.
#ifndef ZEL_TESTS_WARP_QUADS_H
#define ZEL_TESTS_WARP_QUADS_H

// The rectangle with corners (l, t) and (r, b) as a quadrangle, clockwise
// from the top left.
inline void corners(double q[4][2], double l, double t, double r, double b) {
    q[0][0] = l;
    q[0][1] = t;
    q[1][0] = r;
    q[1][1] = t;
    q[2][0] = r;
    q[2][1] = b;
    q[3][0] = l;
    q[3][1] = b;
}

#endif
