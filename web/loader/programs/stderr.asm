; stderr.asm - writes a line through handle 2 (standard error), which the loader prints like
; handle 1, and exits with the count the write returned.
.OFFSET 100h

start:  MOV AH,40h              ; DOS: write CX bytes from DS:DX to handle BX
        MOV BX,2
        MOV CX,text_end - text
        MOV DX,text
        INT 21h
        JC SHORT failed
        MOV AH,4Ch              ; DOS: exit with status AL
        INT 21h
failed: MOV AX,4CFFh
        INT 21h

text    DB 'written to handle 2', 13, 10
text_end:
