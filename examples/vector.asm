; vector.asm - 32-bit routines using the FPU and MMX.
; Assemble with:  quarl examples/vector    (writes examples/vector.com)

.USE32

; dot4: ST(0) = the dot product of the four singles at [ESI] and [EDI].
dot4:   FLD DWORD PTR [ESI]
        FMUL DWORD PTR [EDI]
        FLD DWORD PTR [ESI+4]
        FMUL DWORD PTR [EDI+4]
        FADDP ST(1),ST
        FLD DWORD PTR [ESI+8]
        FMUL DWORD PTR [EDI+8]
        FADDP ST(1),ST
        FLD DWORD PTR [ESI+12]
        FMUL DWORD PTR [EDI+12]
        FADDP ST(1),ST
        RET

; addsat: adds ECX groups of four words at [ESI] to those at [EDI] with unsigned saturation.
addsat: JECXZ empty
again:  MOVQ MM0,[ESI]
        PADDUSW MM0,[EDI]
        MOVQ [EDI],MM0
        ADD ESI,8
        ADD EDI,8
        LOOP again
        EMMS
empty:  RET

half    DD 0.5
scale   DQ 1.0E-3
