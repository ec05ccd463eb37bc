; boot.asm - a 512-byte boot sector. It prints a line on the first serial port (COM1, port 3F8h)
; and then ends the machine through the isa-debug-exit device of an emulator (port 0F4h), or
; halts on real hardware.
; Assemble with:  quarl examples/boot      (writes examples/boot.com, exactly 512 bytes)

COM1    EQU 3F8h
EXITPORT EQU 0F4h

.OFFSET 7C00h                   ; the BIOS loads the sector at 0000:7C00h

start:  CLI
        XOR AX,AX
        MOV DS,AX
        MOV SS,AX
        MOV SP,7C00h
        CLD
        MOV SI,banner
        MOV DX,COM1
next:   LODSB                   ; AL = DS:[SI], SI += 1
        OR AL,AL
        JZ SHORT done
        OUT DX,AL
        JMP SHORT next
done:   MOV DX,EXITPORT
        MOV AL,0
        OUT DX,AL               ; the emulator exits here
halt:   HLT
        JMP SHORT halt

banner  DB 'quarl boot sector: hello', 13, 10, 0

pad     DB 510 - #pad DUP (0)   ; # gives a label's position in the output file
        DW 0AA55h               ; the boot signature
