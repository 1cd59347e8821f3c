// Finding a bordered sample picture inside a screenshot. The player may have converted the picture
// from YUV, so the border colours are matched loosely and each edge only needs to be mostly intact;
// the candidates come from runs of the top border's red and are confirmed by the other three edges.

#include "FrameCode.h"

#include <algorithm>
#include <vector>

namespace pictures {

namespace {

enum class Mark : uint8_t { Other, Red, Green, Blue, Yellow };

// A picture smaller than this is not one of ours, and a shorter run of red is not an edge.
constexpr int kMinEdgePixels = 24;
// How far the outer edge may lie from where a red run suggests, allowing for enlarged pictures.
constexpr int kEdgeSearchPixels = 8;
// Codec noise and chroma bleeding may spoil a few pixels along an edge, but not many.
constexpr double kMinEdgeCoverage = 0.75;
constexpr int kMaxGapPixels = 3;

Mark classify(Rgb c)
{
    auto on = [](uint8_t v) { return v >= 160; };
    auto off = [](uint8_t v) { return v <= 100; };
    if (on(c.r) && off(c.g) && off(c.b))
        return Mark::Red;
    if (off(c.r) && on(c.g) && off(c.b))
        return Mark::Green;
    if (off(c.r) && off(c.g) && on(c.b))
        return Mark::Blue;
    if (on(c.r) && on(c.g) && off(c.b))
        return Mark::Yellow;
    return Mark::Other;
}

class MarkMap {
public:
    explicit MarkMap(const RgbImage& image) : m_width(image.width), m_height(image.height)
    {
        m_marks.resize(static_cast<size_t>(m_width) * m_height);
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                m_marks[static_cast<size_t>(y) * m_width + x] = classify(image.at(x, y));
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool is(int x, int y, Mark mark) const
    {
        return x >= 0 && y >= 0 && x < m_width && y < m_height &&
               m_marks[static_cast<size_t>(y) * m_width + x] == mark;
    }
    double rowCoverage(int y, int x0, int x1, Mark mark) const
    {
        int hits = 0;
        for (int x = x0; x <= x1; ++x)
            hits += is(x, y, mark);
        return x1 >= x0 ? static_cast<double>(hits) / (x1 - x0 + 1) : 0.0;
    }
    double columnCoverage(int x, int y0, int y1, Mark mark) const
    {
        int hits = 0;
        for (int y = y0; y <= y1; ++y)
            hits += is(x, y, mark);
        return y1 >= y0 ? static_cast<double>(hits) / (y1 - y0 + 1) : 0.0;
    }

private:
    int m_width;
    int m_height;
    std::vector<Mark> m_marks;
};

struct Run {
    int y;
    int x0;
    int x1;
};

std::vector<Run> redRuns(const MarkMap& marks)
{
    std::vector<Run> runs;
    for (int y = 0; y < marks.height(); ++y) {
        int x = 0;
        while (x < marks.width()) {
            if (!marks.is(x, y, Mark::Red)) {
                ++x;
                continue;
            }
            const int start = x;
            int last = x;
            while (x < marks.width() && x - last <= kMaxGapPixels) {
                if (marks.is(x, y, Mark::Red))
                    last = x;
                ++x;
            }
            if (last - start + 1 >= kMinEdgePixels)
                runs.push_back({y, start, last});
            x = last + 1;
        }
    }
    return runs;
}

// The last row of an unbroken (up to small gaps) vertical run of the mark starting at y0.
int followColumn(const MarkMap& marks, int x, int y0, Mark mark)
{
    int last = y0 - 1;
    for (int y = y0; y < marks.height() && y - last <= kMaxGapPixels + 1; ++y)
        if (marks.is(x, y, mark))
            last = y;
    return last;
}

// Steps from start in the given direction, at most kEdgeSearchPixels + 2 steps, to the first line
// that passes the test, then on across every line that passes too; returns the last, or -1. This
// finds the outer side of a border however thick the enlargement made it.
template <typename Test> int outerEdge(int start, int step, Test passes)
{
    int position = start;
    const int limit = start + step * (kEdgeSearchPixels + 2);
    while (position != limit && !passes(position))
        position += step;
    if (position == limit)
        return -1;
    while (passes(position + step))
        position += step;
    return position;
}

// Builds the rectangle a red run would belong to and checks all four edges; nothing if they fail.
std::optional<PictureRect> pictureFromRun(const MarkMap& marks, const Run& run)
{
    const int probeTop = run.y + kEdgeSearchPixels;
    const int probeBottom = probeTop + kMinEdgePixels - 1;
    const int left = outerEdge(run.x0 + 1, -1, [&](int x) {
        return marks.columnCoverage(x, probeTop, probeBottom, Mark::Green) >= kMinEdgeCoverage;
    });
    const int right = outerEdge(run.x1 - 1, 1, [&](int x) {
        return marks.columnCoverage(x, probeTop, probeBottom, Mark::Yellow) >= kMinEdgeCoverage;
    });
    if (left < 0 || right < 0)
        return std::nullopt;

    auto isRedRow = [&](int y) {
        return marks.rowCoverage(y, run.x0, run.x1, Mark::Red) >= kMinEdgeCoverage;
    };
    auto isBlueRow = [&](int y) {
        return marks.rowCoverage(y, run.x0, run.x1, Mark::Blue) >= kMinEdgeCoverage;
    };
    // The run may be any row of the top border; the picture starts at the topmost red one.
    const int top = outerEdge(run.y, -1, isRedRow);
    const int greenEnd = followColumn(marks, left, run.y + 1, Mark::Green);
    const int bottom = outerEdge(greenEnd + 1, 1, isBlueRow);
    if (top < 0 || bottom < 0 || bottom - top + 1 < kMinEdgePixels)
        return std::nullopt;

    const int innerTop = top + kEdgeSearchPixels;
    const int innerBottom = bottom - kEdgeSearchPixels;
    if (marks.columnCoverage(left, innerTop, innerBottom, Mark::Green) < kMinEdgeCoverage ||
        marks.columnCoverage(right, innerTop, innerBottom, Mark::Yellow) < kMinEdgeCoverage)
        return std::nullopt;
    return PictureRect{left, top, right - left + 1, bottom - top + 1};
}

} // namespace

std::optional<PictureRect> locatePicture(const RgbImage& screenshot)
{
    const MarkMap marks(screenshot);
    std::optional<PictureRect> best;
    auto area = [](const PictureRect& r) { return static_cast<long>(r.width) * r.height; };
    for (const Run& run : redRuns(marks)) {
        const auto candidate = pictureFromRun(marks, run);
        if (candidate && (!best || area(*candidate) > area(*best)))
            best = candidate;
    }
    return best;
}

} // namespace pictures
