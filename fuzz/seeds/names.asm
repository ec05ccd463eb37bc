; Names used before they become text macros, labels or nothing at all.
        JMP far1
        DW zed, Alpha, beta, mid
mid     EQU 4
beta    EQU mid + 1
        DB beta, mid, #far1
Alpha:  NOP
alpha:  NOP
far1    DW $x, @y, _z
$x      EQU 1
