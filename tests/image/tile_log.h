// Tile callback logs of the test tile server as plain (tx, ty, mode) lists,
// and the check that every delivered tile was released exactly once.
#ifndef ZEL_TESTS_IMAGE_TILE_LOG_H
#define ZEL_TESTS_IMAGE_TILE_LOG_H

#include <gtest/gtest.h>

#include <vector>

#include "images.h"

// Turns a tile server's event log into lists that tests can compare with an expected order of
// calls, and checks that deliveries and releases balance, which holds only once the operation
// under test has returned its tiles.
struct TileCall {
    int tx, ty, mode;
    bool operator==(const TileCall &o) const { return tx == o.tx && ty == o.ty && mode == o.mode; }
};

inline void PrintTo(const TileCall &c, std::ostream *os) {
    *os << "(" << c.tx << "," << c.ty << "," << c.mode << ")";
}

inline std::vector<TileCall> tileCalls(const TileServer &server) {
    std::vector<TileCall> calls;
    for (const TileEvent &e : server.events()) calls.push_back({e.tx, e.ty, e.mode});
    return calls;
}

inline ::testing::AssertionResult tilesBalanced(const TileServer &server) {
    int delivered = 0;
    // Requests that delivered nothing are left out, because no release is owed for them.
    for (const TileEvent &e : server.events())
        delivered += e.mode != ZEL_TILE_RELEASE && e.delivered;
    // Any single mismatch fails the check, and the message gives all the counters so the cause
    // shows at once.
    if (server.outstanding() != 0 || server.badReleases() != 0 || server.badRequests() != 0 ||
        server.releases() != delivered)
        return ::testing::AssertionFailure()
               << "outstanding " << server.outstanding() << ", bad releases "
               << server.badReleases() << ", bad requests " << server.badRequests() << ", releases "
               << server.releases() << " of " << delivered << " delivered";
    return ::testing::AssertionSuccess();
}

#endif
