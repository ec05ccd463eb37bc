; readline.asm - a DOS .COM program that asks for a name, reads a line through INT 21h function
; 0Ah (buffered input, echoed) and greets it; it ends with the line's length as its status.
; Assemble with:  quarl examples/readline   (writes examples/readline.com)

ROOM    EQU 40                  ; the buffer's room, the 0Dh that ends the line included

.OFFSET 100h                    ; DOS loads a .COM program at offset 100h of its segment

start:  MOV DX,prompt
        MOV AH,09h              ; print up to '$'
        INT 21h
        MOV DX,line
        MOV AH,0Ah              ; read a line into the buffer at DS:DX
        INT 21h
        MOV BL,[line+1]         ; the count read, the 0Dh not included
        XOR BH,BH
        MOV BYTE PTR [BX+line+2],24h      ; '$' ends the text for function 09h
        MOV DX,hello
        MOV AH,09h
        INT 21h
        MOV DX,line+2
        MOV AH,09h
        INT 21h
        MOV DX,bang
        MOV AH,09h
        INT 21h
        MOV AL,[line+1]
        MOV AH,4Ch              ; end with status AL
        INT 21h

prompt  DB 'Your name? $'
hello   DB 13, 10, 'Hello, $'
bang    DB '!', 13, 10, '$'
line    DB ROOM, 0, ROOM DUP (0)
