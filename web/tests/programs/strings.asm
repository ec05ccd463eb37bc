; strings.asm - a boot sector of REP string instructions for the debugger's test: a step of one
; is one iteration, as the trap flag steps it (MOVSB five times, REPE CMPSB ending on the first
; difference, STOSB, a count of 0), then the exit port.

.OFFSET 7C00h

start:  CLI
        XOR AX,AX
        MOV DS,AX
        MOV ES,AX
        CLD
        MOV SI,source
        MOV DI,copy
        MOV CX,5
        REP MOVSB
        MOV SI,source
        MOV DI,copy
        MOV CX,8
        REPE CMPSB              ; equal for five bytes, then the sixth differs
        MOV DI,copy
        MOV AL,2Ah
        MOV CX,3
        REP STOSB
        XOR CX,CX
        REP MOVSB               ; nothing to move
        MOV DX,0F4h
        XOR AL,AL
        OUT DX,AL
        HLT

source  DB 'hello', 1, 2, 3
copy    DB 8 DUP (0FFh)

pad     DB 510 - #pad DUP (0)
        DW 0AA55h
