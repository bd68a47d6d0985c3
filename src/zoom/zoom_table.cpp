// The zoom kernel table of every CPU level.
#include "zoom/zoom_table.h"

#include <cstddef>

namespace {

// A planar image is nCh one-channel images: a pixel-order twin runs plane
// by plane (the planar references do the same work per plane). Should a
// later plane decline, the reference redoes the whole call, rewriting the
// planes already done with the same bytes.
template <int kBytes, ZoomTwin kPixel>
bool planes(const ZoomKernelArgs &a) {
    // Everything except nCh, src and dst stays as the caller gave it, so all planes share the same
    // column tables and sizes.
    ZoomKernelArgs p = a;
    p.nCh = 1;
    for (int c = 0; c < a.nCh; ++c) {
        // srcPlane counts elements, so kBytes turns it into bytes: plane 2 of a float image with
        // 1000 elements per plane starts at 2 * 1000 * 4 = 8000. The cast comes first so the
        // product is not computed in int.
        p.src = a.src + static_cast<std::ptrdiff_t>(c) * a.srcPlane * kBytes;
        p.dst = a.dst + static_cast<std::ptrdiff_t>(c) * a.dstPlane * kBytes;
        if (!kPixel(p)) return false;
    }
    return true;
}

// The last index is the data order, 0 for pixel and 1 for plane. An entry that gets nothing more
// keeps a null twin, and ownRunZoom then calls the reference directly.
void set(ZoomKernels &t, int interp, int depth, ZoomKernel pixel, ZoomKernel plane) {
    t.k[interp][depth][0].reference = pixel;
    t.k[interp][depth][1].reference = plane;
}

// The kernel is a template argument so that planes<> becomes a plain function that fits a ZoomTwin
// pointer. Both orders are written, so a planar() call for the same entry has to come after this
// one or it is lost.
template <int kBytes, ZoomTwin kPixel>
void twin(ZoomKernels &t, int interp, int depth) {
    t.k[interp][depth][0].twin = kPixel;
    t.k[interp][depth][1].twin = planes<kBytes, kPixel>;
}

// A planar twin of its own, in place of the plane-by-plane wrapper.
[[maybe_unused]] void planar(ZoomKernels &t, int interp, int depth, ZoomTwin plane) {
    t.k[interp][depth][1].twin = plane;
}

// Column tables made once per call for the twins of an entry.
[[maybe_unused]] void columns(ZoomKernels &t, int interp, int depth, ZoomColumnsMaker pixel,
                              ZoomColumnsMaker plane) {
    // A maker belongs to the twin in the same slot: ZoomColumns::fits compares the maker's kind,
    // and a twin ignores tables of another kind.
    t.k[interp][depth][0].columns = pixel;
    t.k[interp][depth][1].columns = plane;
}

// References go in first, then each level the CPU reaches overwrites twins set before it. Linear
// and cubic have no 1-bit line, so those references stay null.
void fillZoom(ZoomKernels &t, int level) {
    set(t, ZEL_INTER_NN, 0, ownZoomNN_1u, ownZoomNN_1u);
    set(t, ZEL_INTER_NN, 1, ownZoomNN_8u_Px, ownZoomNN_8u_Pl);
    set(t, ZEL_INTER_NN, 2, ownZoomNN_16u_Px, ownZoomNN_16u_Pl);
    set(t, ZEL_INTER_NN, 3, ownZoomNN_32f_Px, ownZoomNN_32f_Pl);
    set(t, ZEL_INTER_LINEAR, 1, ownZoomLinear_8u_Px, ownZoomLinear_8u_Pl);
    set(t, ZEL_INTER_LINEAR, 2, ownZoomLinear_16u_Px, ownZoomLinear_16u_Pl);
    set(t, ZEL_INTER_LINEAR, 3, ownZoomLinear_32f_Px, ownZoomLinear_32f_Pl);
    set(t, ZEL_INTER_CUBIC, 1, ownZoomCubic_8u_Px, ownZoomCubic_8u_Pl);
    set(t, ZEL_INTER_CUBIC, 2, ownZoomCubic_16u_Px, ownZoomCubic_16u_Pl);
    set(t, ZEL_INTER_CUBIC, 3, ownZoomCubic_32f_Px, ownZoomCubic_32f_Pl);
#if ZEL_ARCH_X86
    if (level >= kCpuLevelSse2) {
        twin<1, ownZoomNN_8u_Px_sse2>(t, ZEL_INTER_NN, 1);
        twin<1, ownZoomLinear_8u_Px_sse2>(t, ZEL_INTER_LINEAR, 1);
        twin<2, ownZoomLinear_16u_Px_sse2>(t, ZEL_INTER_LINEAR, 2);
        twin<4, ownZoomLinear_32f_Px_sse2>(t, ZEL_INTER_LINEAR, 3);
        twin<2, ownZoomCubic_16u_Px_sse2>(t, ZEL_INTER_CUBIC, 2);
        twin<4, ownZoomCubic_32f_Px_sse2>(t, ZEL_INTER_CUBIC, 3);
        planar(t, ZEL_INTER_NN, 1, ownZoomNN_8u_Pl_sse2);
        planar(t, ZEL_INTER_LINEAR, 1, ownZoomLinear_8u_Pl_sse2);
    }
    // Runs after the SSE2 block and replaces every twin set there. The 16-bit and float linear and
    // cubic entries get no planar() call, so their planar images go through planes<>.
    if (level >= kCpuLevelAvx2) {
        twin<1, ownZoomNN_8u_Px_avx2>(t, ZEL_INTER_NN, 1);
        twin<2, ownZoomNN_16u_Px_avx2>(t, ZEL_INTER_NN, 2);
        twin<4, ownZoomNN_32f_Px_avx2>(t, ZEL_INTER_NN, 3);
        twin<1, ownZoomLinear_8u_Px_avx2>(t, ZEL_INTER_LINEAR, 1);
        twin<2, ownZoomLinear_16u_Px_avx2>(t, ZEL_INTER_LINEAR, 2);
        twin<4, ownZoomLinear_32f_Px_avx2>(t, ZEL_INTER_LINEAR, 3);
        twin<1, ownZoomCubic_8u_Px_avx2>(t, ZEL_INTER_CUBIC, 1);
        twin<2, ownZoomCubic_16u_Px_avx2>(t, ZEL_INTER_CUBIC, 2);
        twin<4, ownZoomCubic_32f_Px_avx2>(t, ZEL_INTER_CUBIC, 3);
        planar(t, ZEL_INTER_NN, 1, ownZoomNN_8u_Pl_avx2);
        planar(t, ZEL_INTER_NN, 2, ownZoomNN_16u_Pl_avx2);
        planar(t, ZEL_INTER_NN, 3, ownZoomNN_32f_Pl_avx2);
        planar(t, ZEL_INTER_LINEAR, 1, ownZoomLinear_8u_Pl_avx2);
        planar(t, ZEL_INTER_CUBIC, 1, ownZoomCubic_8u_Pl_avx2);
        // Only the 8-bit entries have makers; the other twins build their tables in every call.
        columns(t, ZEL_INTER_NN, 1, ownZoomNN_8u_Px_avx2_columns, ownZoomNN_8u_Pl_avx2_columns);
        columns(t, ZEL_INTER_LINEAR, 1, ownZoomLinear_8u_Px_avx2_columns,
                ownZoomLinear_8u_Pl_avx2_columns);
        columns(t, ZEL_INTER_CUBIC, 1, ownZoomCubic_8u_Px_avx2_columns,
                ownZoomCubic_8u_Pl_avx2_columns);
    }
#elif ZEL_ARCH_NEON
    // Nearest-neighbour at 16 and 32 bits gets no twin here and stays on the reference.
    if (level >= kCpuLevelNeon) {
        twin<1, ownZoomNN_8u_Px_neon>(t, ZEL_INTER_NN, 1);
        twin<1, ownZoomLinear_8u_Px_neon>(t, ZEL_INTER_LINEAR, 1);
        twin<1, ownZoomCubic_8u_Px_neon>(t, ZEL_INTER_CUBIC, 1);
        twin<2, ownZoomLinear_16u_Px_neon>(t, ZEL_INTER_LINEAR, 2);
        twin<4, ownZoomLinear_32f_Px_neon>(t, ZEL_INTER_LINEAR, 3);
        twin<2, ownZoomCubic_16u_Px_neon>(t, ZEL_INTER_CUBIC, 2);
        twin<4, ownZoomCubic_32f_Px_neon>(t, ZEL_INTER_CUBIC, 3);
        planar(t, ZEL_INTER_NN, 1, ownZoomNN_8u_Pl_neon);
        planar(t, ZEL_INTER_LINEAR, 1, ownZoomLinear_8u_Pl_neon);
    }
#else
    (void)level;
#endif
}

}  // namespace

// The tables are a function-local static, built on the first call, with concurrent first calls
// waiting for it. The returned reference stays valid until the program exits; level is used as an
// index without a check here.
const ZoomKernels &ownZoomKernelsAt(int level) {
    static const OwnLevelTables<ZoomKernels> tables(fillZoom);
    return tables[level];
}

ZoomEntry ownZoomEntry(int interpolate, int depthBits, int dataOrder) {
    const int depth = depthBits == 1    ? 0
                      : depthBits == 8  ? 1
                      : depthBits == 16 ? 2
                      : depthBits == 32 ? 3
                                        : -1;
    // An empty entry has a null reference, which ownRunZoom would call, so callers must test it
    // first. A 1-bit linear request passes this check but also ends with a null reference, from
    // the table itself.
    if (interpolate < 0 || interpolate > 2 || depth < 0) return ZoomEntry();
    return ownZoomKernelsAt(ownCpuLevel())
        .k[interpolate][depth][dataOrder == ZEL_ORDER_PLANE ? 1 : 0];
}
