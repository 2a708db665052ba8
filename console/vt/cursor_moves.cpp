// Cursor moves by cost.

#include "console/vt/cursor_moves.h"

#include "console/vt/sequences.h"

namespace vt {

namespace {

/* One axis's moves: the relative ones each way, the absolute one, the
   control byte that steps one cell (and which way), and whether CR reaches
   its start. */
struct Axis {
    char forward, back, absolute;
    char step;
    bool stepsForward;
    bool returns;
};

constexpr Axis kAlongRow = {seq::kCursorForward, seq::kCursorBack, seq::kCursorColumn, '\b', false, true};
/* LF never scrolls here: the target row is on the screen. */
constexpr Axis kAlongColumn = {seq::kCursorDown, seq::kCursorUp, seq::kCursorRow, '\n', true, false};

/* At most this many steps by the control byte, or a sequence is shorter. */
constexpr int kMostSteps = 3;

void Take(CursorMove &best, const CursorMove &candidate) {
    if (candidate.Cost() < best.Cost()) best = candidate;
}

/* CR, then on to column to. */
CursorMove ViaReturn(int to) {
    CursorMove move;
    move.AddBytes('\r', 1);
    if (to > 1) move.AddSequence(to - 1, seq::kCursorForward);
    return move;
}

/* The shortest move along an axis from one place to another: the relative
   forms first on a tie, then CR and on (along a row), then (where allowed)
   the absolute one. From 0, not known: only CR and on, or absolute. */
CursorMove Along(const Axis &axis, int from, int to, bool absoluteAllowed) {
    CursorMove best;
    if (from == to) return best;
    if (from == 0) {
        best = ViaReturn(to);
    } else {
        const bool forward = to > from;
        const int distance = forward ? to - from : from - to;
        best.AddSequence(distance, forward ? axis.forward : axis.back);
        if (forward == axis.stepsForward && distance <= kMostSteps) {
            CursorMove steps;
            steps.AddBytes(axis.step, distance);
            Take(best, steps);
        }
        if (!forward && axis.returns) Take(best, ViaReturn(to));
    }
    if (!absoluteAllowed) return best;
    CursorMove absolute;
    absolute.AddSequence(to, axis.absolute);
    Take(best, absolute);
    return best;
}

} // namespace

void CursorMove::AddBytes(char byte, int count) {
    pieces_[count_++] = {Kind::Bytes, byte, count, 0};
    length_ += count;
}

void CursorMove::AddSequence(int n, char final) {
    pieces_[count_++] = {Kind::Sequence, final, n, 0};
    length_ += CsiLength(n);
}

void CursorMove::AddPosition(int row, int column) {
    pieces_[count_++] = {Kind::Position, seq::kCursorPosition, row, column};
    length_ += static_cast<int>(seq::kCsi.size()) + 1;
    if (row != 1 || column != 1) length_ += Digits(static_cast<unsigned>(row));
    if (column != 1) length_ += 1 + Digits(static_cast<unsigned>(column));
}

void CursorMove::AddMove(const CursorMove &move) {
    for (int k = 0; k < move.count_; ++k)
        pieces_[count_++] = move.pieces_[k];
    length_ += move.length_;
}

void CursorMove::AppendTo(Bytes &out) const {
    for (int k = 0; k < count_; ++k) {
        const Piece &piece = pieces_[k];
        switch (piece.kind) {
        case Kind::Bytes:
            for (int n = 0; n < piece.a; ++n)
                out.Append(piece.byte);
            break;
        case Kind::Sequence:
            AppendCsi(out, piece.a, piece.byte);
            break;
        case Kind::Position:
            out.Append(seq::kCsi);
            if (piece.a != 1 || piece.b != 1) out.AppendNumber(static_cast<unsigned>(piece.a));
            if (piece.b != 1) {
                out.Append(';');
                out.AppendNumber(static_cast<unsigned>(piece.b));
            }
            out.Append(piece.byte);
            break;
        }
    }
}

CursorMove AbsoluteMove(int row, int column) {
    CursorMove move;
    move.AddPosition(row, column);
    return move;
}

CursorMove PlanMove(const ShownScreen &shown, int row, int column, const Encoding &encoding) {
    const CursorMove absolute = AbsoluteMove(row, column);
    if (shown.row == 0) return absolute;
    // The row and the column change independently: the best of each, joined.
    CursorMove relative = Along(kAlongColumn, shown.row, row, encoding.axisMoves);
    relative.AddMove(Along(kAlongRow, shown.column, column, encoding.axisMoves));
    return relative.Cost() <= absolute.Cost() ? relative : absolute;
}

} // namespace vt
