#pragma once
// For the tests only: which code packs the BMP writer's pixel rows.
//
// The writer packs each row with the widest vector instructions the processor has, so on a machine
// with AVX2 the SSSE3 loop and the plain loops would never run under the tests at all. This switch
// makes every following write use one of them, so that each is checked on any machine that has it.
// The programs never call it and always get Best.

enum class RowPacking {
    Best,   // AVX2 if the processor has it, else SSSE3, else Scalar
    Scalar, // four pixels into three 32-bit words at a time (little-endian machines), then one by one
    Ssse3,  // sixteen pixels at a time, the rest as Scalar does
    Avx2,   // eight pixels at a time, the rest as Scalar does
};

// Makes all BMP writes in the process, from any thread, pack their rows that way from now on.
// Returns false and changes nothing when the processor lacks the instructions.
bool setRowPackingForTests(RowPacking packing);
