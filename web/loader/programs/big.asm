; big.asm - the head of a program of 65280 bytes, the most the loader takes. The test fills the
; rest, from the label pattern to offset FFFFh, with the byte (address AND 0FFh) XOR (address >> 8),
; which this code checks up to FEFFh: every one of the 128 sectors must have landed in its place.
; The last 256 bytes hold the stack by then (the word at FFFEh and the interrupts' frames).
.OFFSET 100h

start:  MOV SI,pattern
next:   MOV AX,SI
        XOR AL,AH
        CMP AL,[SI]
        JNE SHORT wrong
        INC SI
        CMP SI,0FF00h
        JB SHORT next
        MOV AH,9                ; DOS: write the string at DS:DX up to '$'
        MOV DX,message
        INT 21h
        MOV AX,4C00h
        INT 21h
wrong:  MOV AX,4C01h
        INT 21h

message DB '65280 bytes in place', 13, 10, '$'
pattern:
