; upcase.asm - a DOS .COM program: writes its command line, upper-cased, to the file UPCASE.TXT
; and exits with the number of characters written as its exit code (the ERRORLEVEL), or 255
; when a file service fails.
; Assemble with:  quarl examples/upcase    (writes examples/upcase.com)
; Run under DOS:  upcase Some words        (UPCASE.TXT then holds SOME WORDS; ERRORLEVEL 10)

BLANK   EQU 20h
SMALLA  EQU 61h                 ; 'a'
SMALLZ  EQU 7Ah                 ; 'z'
TOUPPER EQU 20h                 ; 'a' - 'A'

.OFFSET 100h                    ; DOS loads .COM programs at offset 100h

start:  CLD
        MOV SI,81h              ; the command tail: its length at 80h, its text from 81h on
        MOV CL,[80h]
        XOR CH,CH
blanks: JCXZ copy               ; skip the blanks in front of the first word
        CMP BYTE PTR [SI],BLANK
        JNE SHORT copy
        INC SI
        DEC CX
        JMP SHORT blanks
copy:   MOV DI,buffer
        JCXZ create
upper:  LODSB                   ; AL = [SI], SI += 1
        CMP AL,SMALLA
        JB SHORT keep
        CMP AL,SMALLZ
        JA SHORT keep
        SUB AL,TOUPPER
keep:   STOSB                   ; [DI] = AL, DI += 1
        LOOP upper
create: MOV AH,3Ch              ; DOS: create file DS:DX with attributes CX, handle in AX
        XOR CX,CX
        MOV DX,fname
        INT 21h
        JC SHORT failed
        MOV BX,AX
        MOV DX,buffer           ; DOS: write CX bytes from DS:DX to handle BX
        MOV CX,DI
        SUB CX,DX
        MOV AH,40h
        INT 21h
        JC SHORT failed
        MOV SI,AX               ; the number of bytes written
        MOV AH,3Eh              ; DOS: close handle BX
        INT 21h
        JC SHORT failed
        MOV AX,SI
        MOV AH,4Ch              ; DOS: exit with status AL
        INT 21h
failed: MOV AX,4CFFh
        INT 21h

fname   DB 'UPCASE.TXT', 0
buffer:                         ; the upper-cased text goes here, after the program
