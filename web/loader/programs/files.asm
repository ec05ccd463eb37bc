; files.asm - the loader's file services checked one after another: it creates A.TXT in two
; writes, reads it back through a lower-case name and prints it, tries what must fail (a write
; to a handle opened for reading, a closed handle, a missing file), then writes B.TXT and
; creates A.TXT anew, which empties it. The exit status is the number of the first check that
; failed, or 42 when all passed.
.OFFSET 100h

start:  MOV BP,1                ; the check under way (INT 21h keeps BP)
        MOV AH,3Ch              ; 1: create A.TXT
        XOR CX,CX
        MOV DX,name_a
        INT 21h
        JC failed
        MOV BX,AX
        INC BP                  ; 2: write 'abc'
        MOV DX,abc
        CALL write3
        JC failed
        INC BP                  ; 3: write 'def' behind it
        MOV DX,def
        CALL write3
        JC failed
        INC BP                  ; 4: close
        MOV AH,3Eh
        INT 21h
        JC failed
        INC BP                  ; 5: open a.txt for reading
        MOV AX,3D00h
        MOV DX,name_a_lower
        INT 21h
        JC failed
        MOV BX,AX
        INC BP                  ; 6: read all of it
        MOV AH,3Fh
        MOV CX,100
        MOV DX,buffer
        INT 21h
        JC failed
        CMP AX,6
        JNE failed
        INC BP                  ; 7: print it through handle 1
        PUSH BX
        MOV CX,AX
        MOV BX,1
        MOV AH,40h
        INT 21h
        POP BX
        JC failed
        INC BP                  ; 8: a read at the end gives 0 bytes
        MOV AH,3Fh
        MOV CX,100
        INT 21h
        JC failed
        OR AX,AX
        JNZ failed
        INC BP                  ; 9: a write to a handle for reading: error 5
        MOV AH,40h
        MOV CX,1
        INT 21h
        JNC failed
        CMP AX,5
        JNE failed
        INC BP                  ; 10: close
        MOV AH,3Eh
        INT 21h
        JC failed
        INC BP                  ; 11: close it again: error 6
        MOV AH,3Eh
        INT 21h
        JNC failed
        CMP AX,6
        JNE failed
        INC BP                  ; 12: open a missing file: error 2
        MOV AX,3D00h
        MOV DX,name_missing
        INT 21h
        JNC failed
        CMP AX,2
        JNE failed
        INC BP                  ; 13: create B.TXT, write 'xyz', close
        MOV DX,name_b
        CALL new_xyz
        JC failed
        INC BP                  ; 14: create A.TXT again, which empties it: 'xyz' alone
        MOV DX,name_a
        CALL new_xyz
        JC failed
        MOV AX,4C2Ah            ; DOS: exit with status 42
        INT 21h
failed: MOV AX,BP
        MOV AH,4Ch
        INT 21h

; Creates the file named at DS:DX, writes 'xyz' to it and closes it; CF when a call fails.
new_xyz: MOV AH,3Ch
        XOR CX,CX
        INT 21h
        JC SHORT nx_end
        MOV BX,AX
        MOV DX,xyz
        CALL write3
        JC SHORT nx_end
        MOV AH,3Eh
        INT 21h
nx_end: RET

; Writes the 3 bytes at DS:DX to handle BX; CF when the call fails or writes fewer.
write3: MOV AH,40h
        MOV CX,3
        INT 21h
        JC SHORT w3_end
        CMP AX,3
        JE SHORT w3_end         ; CF is clear when equal
        STC
w3_end: RET

name_a  DB 'A.TXT', 0
name_a_lower DB 'a.txt', 0
name_b  DB 'B.TXT', 0
name_missing DB 'MISSING.TXT', 0
abc     DB 'abc'
def     DB 'def'
xyz     DB 'xyz'
buffer:
