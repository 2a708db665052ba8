#pragma once
// Cursor moves by cost: the shortest of the absolute and relative forms
// the terminal has, planned as data before anything is written, so that
// what a move costs is known without writing it.

#include <string_view>

#include "console/vt/encoding.h"
#include "console/vt/output.h"

namespace vt {

/* A cursor move planned, not written: up to three pieces (a row's part,
   then a column's, which may be CR and CUF) and the bytes they take. */
class CursorMove {
  public:
    /* The bytes the move takes: its cost, known before it is written. */
    int Cost() const { return length_; }
    void AppendTo(Bytes &out) const;

    /* The pieces a move is planned from. */
    void AddBytes(char byte, int count);   /* A control byte (CR, BS, LF) count times. */
    void AddSequence(int n, char final);   /* CSI n final, n left out where it is 1. */
    void AddPosition(int row, int column); /* CUP, the 1s left out. */
    void AddMove(const CursorMove &move);  /* Another move's pieces after these. */

  private:
    enum class Kind : char { Bytes, Sequence, Position };
    struct Piece {
        Kind kind;
        char byte; /* The control byte, or the sequence's final. */
        int a, b;  /* The count, the number, or row and column. */
    };
    Piece pieces_[3];
    int count_ = 0;
    int length_ = 0;
};

/* CUP to row, column (1-based). */
CursorMove AbsoluteMove(int row, int column);

/* The shortest move from where shown says the cursor stands to row,
   column (CUP where that is not known), in the moves the encoding allows. */
CursorMove PlanMove(const ShownScreen &shown, int row, int column, const Encoding &encoding);

} // namespace vt
