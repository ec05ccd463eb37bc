; unknown.asm - calls a DOS function that the loader does not serve (62h, the PSP's segment),
; which must come back with CF set, AX = 1 and the other registers kept; then it ends with a RET
; to the INT 20h at PSP:0 (status 0), or with status 1 when the call did otherwise.
.OFFSET 100h

start:  MOV BX,1234h
        MOV AH,62h
        INT 21h
        JNC SHORT wrong
        CMP AX,1
        JNE SHORT wrong
        CMP BX,1234h
        JNE SHORT wrong
        MOV AH,9                ; DOS: write the string at DS:DX up to '$'
        MOV DX,message
        INT 21h
        RET
wrong:  MOV AX,4C01h
        INT 21h

message DB 'function 62h: CF set, AX = 1', 13, 10, '$'
