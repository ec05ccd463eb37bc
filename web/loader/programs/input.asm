; input.asm - the DOS input functions over a standard input of "abcd" given beforehand: 0Bh sees
; a character waiting (prints Y), 01h reads 'a' with its echo, 07h and 08h read 'b' and 'c' and
; 06h with DL = FFh reads 'd', each printed through 02h; then 06h finds nothing (ZF set: prints
; Z) and 0Bh none either (prints N). COM1 shows "YabcdZN".

.OFFSET 100h

start:  MOV AH,0Bh
        INT 21h
        MOV DL,4Eh              ; 'N'
        CMP AL,0FFh
        JNE SHORT s1
        MOV DL,59h              ; 'Y'
s1:     MOV AH,02h
        INT 21h
        MOV AH,01h              ; echoes 'a' itself
        INT 21h
        MOV AH,07h
        INT 21h
        CALL print
        MOV AH,08h
        INT 21h
        CALL print
        MOV AH,06h
        MOV DL,0FFh
        INT 21h
        CALL print
        MOV AH,06h
        MOV DL,0FFh
        INT 21h
        MOV AL,5Ah              ; 'Z'
        JZ SHORT s2
        MOV AL,3Fh              ; '?'
s2:     CALL print
        MOV AH,0Bh
        INT 21h
        MOV DL,4Eh              ; 'N'
        OR AL,AL
        JZ SHORT s3
        MOV DL,59h              ; 'Y'
s3:     MOV AH,02h
        INT 21h
        MOV AX,4C00h
        INT 21h

print:  MOV DL,AL
        MOV AH,02h
        INT 21h
        RET
