; hello.asm - a DOS .COM program: prints a line through INT 21h and exits.
; Assemble with:  quarl examples/hello      (writes examples/hello.com)

CR      EQU 13
LF      EQU 10

.OFFSET 100h                    ; DOS loads .COM programs at offset 100h

start:  MOV DX,message          ; DS:DX -> '$'-terminated text
        MOV AH,9                ; DOS: write string
        INT 21h
        MOV AX,4C00h            ; DOS: exit with status 0
        INT 21h

message DB 'Hello from quarl!', CR, LF, '$'
