; pmode.asm - a boot image that switches to 32-bit protected mode and runs the FPU and MMX
; routines of vector.asm on fixed inputs. It prints each result in hex on the first serial port
; (COM1, port 3F8h), one "name value" line each, the value's most significant byte first, and
; then ends the machine through the isa-debug-exit device of an emulator (port 0F4h).
; The first sector, which the BIOS loads at 7C00h, reads the sectors after it from the boot drive
; with INT 13h, loads the GDT, sets CR0.PE and jumps far into the 32-bit code.
; Assemble with:  quarl examples/pmode     (writes examples/pmode.com, whole 512-byte sectors)

COM1     EQU 3F8h
EXITPORT EQU 0F4h
CODE32   EQU 8                  ; the selectors of the GDT below
DATA32   EQU 16

.OFFSET 7C00h

start:  CLI
        XOR AX,AX
        MOV DS,AX
        MOV ES,AX
        MOV SS,AX
        MOV SP,7C00h
        CLD
        MOV DI,3                ; tries left
load:   MOV AH,2                ; BIOS: read AL sectors of drive DL to ES:BX
        MOV AL,#fin / 512 - 1   ; the sectors after this one
        MOV BX,7E00h
        MOV CX,2                ; cylinder 0, sector 2
        MOV DH,0                ; head 0
        INT 13h
        JNC SHORT loaded
        MOV AH,0                ; BIOS: reset drive DL
        INT 13h
        DEC DI
        JNZ load
        MOV SI,diskerr
        MOV DX,COM1
text:   LODSB
        OR AL,AL
        JZ SHORT leave16
        OUT DX,AL
        JMP SHORT text
leave16: MOV DX,EXITPORT
        OUT DX,AL               ; AL = 0 here
        HLT

loaded: LGDT [gdtr]
        MOV EAX,CR0
        OR AL,1                 ; PE: protected mode
        MOV CR0,EAX
        JMP FAR CODE32:pm32

gdtr    DW 3 * 8 - 1            ; limit, base
        DD gdt
gdt     DD 0, 0                 ; null descriptor
        DW 0FFFFh, 0            ; code: base 0, limit 4 GB, 32-bit, execute/read
        DB 0, 9Ah, 0CFh, 0
        DW 0FFFFh, 0            ; data: base 0, limit 4 GB, read/write
        DB 0, 92h, 0CFh, 0
diskerr DB 'pmode: disk error', 13, 10, 0

pad     DB 510 - #pad DUP (0)
        DW 0AA55h               ; the boot signature

.USE32

pm32:   MOV AX,DATA32
        MOV DS,AX
        MOV ES,AX
        MOV SS,AX
        MOV ESP,7C00h
        FNINIT

; The dot product, stored in the three floating-point formats, then read back as TBYTE.
        MOV ESI,va
        MOV EDI,vb
        CALL dot4
        FST DWORD PTR [dots]
        FST QWORD PTR [dotd]
        FSTP TBYTE PTR [dott]
        FLD TBYTE PTR [dott]
        FLD TBYTE PTR [third]
        FMULP ST(1),ST
        FSTP QWORD PTR [dot3]
        FLD QWORD PTR [dotd]
        FMUL QWORD PTR [thousand]
        FISTP DWORD PTR [dotk]

; Integers through the FPU.
        FILD WORD PTR [iw]
        FILD DWORD PTR [id]
        FMULP ST(1),ST
        FILD QWORD PTR [iq]
        FADDP ST(1),ST
        FISTP QWORD PTR [iqwd]
        FILD DWORD PTR [id]
        FIDIV WORD PTR [iw]
        FISTP WORD PTR [idw]

; A weighted sum over a table with a scaled index: the sum of dws[i] * (i + 1).
        MOV ESI,dws
        MOV ECX,4
        XOR EAX,EAX
weigh:  MOV EDX,[ESI+ECX*4-4]
        IMUL EDX,ECX
        ADD EAX,EDX
        LOOP weigh
        MOV [wsum],EAX

; MMX: saturating adds, multiply-add, shifts and packs.
        MOV ESI,wb              ; addsat adds in place: work on a copy of wb
        MOV EDI,wsat
        MOV ECX,4
        REP MOVSD
        MOV ESI,wa
        MOV EDI,wsat
        MOV ECX,2
        CALL addsat
        MOVQ MM1,[wa]
        PMADDWD MM1,[wb]
        MOVQ [wmadd],MM1
        MOVQ MM2,[wa]
        PSRLQ MM2,12
        MOVQ [wsrl],MM2
        MOVQ MM3,[wa+8]
        PSLLW MM3,3
        MOVQ [wsll],MM3
        MOVQ MM4,[wa]
        PACKUSWB MM4,[wb]
        MOVQ [wpack],MM4
        MOVQ MM5,[dws]
        PACKSSDW MM5,[dws+8]
        MOVQ [dpack],MM5
        EMMS

; Print the results: each record is a name ending in 0, a length and that many bytes.
        MOV ESI,results
record: CMP BYTE PTR [ESI],0
        JE SHORT finish
name:   LODSB
        OR AL,AL
        JZ SHORT value
        CALL putc
        JMP SHORT name
value:  MOV AL,20h
        CALL putc
        MOVZX ECX,BYTE PTR [ESI]
        INC ESI
        ADD ESI,ECX
        MOV EDI,ESI
digits: DEC EDI
        MOV AL,[EDI]
        CALL hex2
        LOOP digits
        MOV AL,13
        CALL putc
        MOV AL,10
        CALL putc
        JMP SHORT record
finish: MOV DX,EXITPORT
        MOV AL,0
        OUT DX,AL               ; the emulator exits here
halt:   HLT
        JMP SHORT halt

; hex2: prints AL as two hex digits; hex1: its low four bits as one; putc: AL itself.
hex2:   PUSH EAX
        SHR AL,4
        CALL hex1
        POP EAX
hex1:   AND AL,0Fh
        ADD AL,30h              ; '0'
        CMP AL,39h              ; '9'
        JBE SHORT putc
        ADD AL,7                ; 'A' - '9' - 1
putc:   PUSH EDX
        PUSH EAX
        MOV DX,COM1 + 5         ; the line status register
ready:  IN AL,DX
        TEST AL,20h             ; transmitter holding register empty
        JZ ready
        POP EAX
        MOV DX,COM1
        OUT DX,AL
        POP EDX
        RET

; dot4 and addsat as in vector.asm.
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

; The inputs.
va      DD 1.5, -2.25, 3.1, 1.0E-3
vb      DD 0.7, 4.0, -1.3, 2.5E-6
third   DB 0ABh, 7 DUP (0AAh), 0FDh, 3Fh    ; 1/3 in extended precision
thousand DQ 1000.0
iw      DW -1234
id      DD 56789
iq      DD 71FB04CBh, 11Fh      ; 1234567890123
dws     DD 12345, -70000, 40000, -5
wa      DW 1000h, 0FFF0h, 7FFFh, 8000h, 1, 2, 3, 0FFFFh
wb      DW 0F000h, 20h, 1, 8000h, 100h, 0FFFFh, 7, 0FFFFh

; The results, in the order they are printed.
results DB 'dot4.single', 0, 4
dots    DD 0
        DB 'dot4.double', 0, 8
dotd    DD 0, 0
        DB 'dot4.extended', 0, 10
dott    DB 10 DUP (0)
        DB 'dot4.third', 0, 8
dot3    DD 0, 0
        DB 'dot4.thousand', 0, 4
dotk    DD 0
        DB 'int.madd', 0, 8
iqwd    DD 0, 0
        DB 'int.quotient', 0, 2
idw     DW 0
        DB 'int.weighted', 0, 4
wsum    DD 0
        DB 'mmx.addsat', 0, 16
wsat    DD 4 DUP (0)
        DB 'mmx.pmaddwd', 0, 8
wmadd   DD 0, 0
        DB 'mmx.psrlq', 0, 8
wsrl    DD 0, 0
        DB 'mmx.psllw', 0, 8
wsll    DD 0, 0
        DB 'mmx.packuswb', 0, 8
wpack   DD 0, 0
        DB 'mmx.packssdw', 0, 8
dpack   DD 0, 0
        DB 0

tail    DB (#tail + 511) / 512 * 512 - #tail DUP (0)   ; up to a whole sector
fin:
