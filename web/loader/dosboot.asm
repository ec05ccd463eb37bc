; dosboot.asm - a small DOS on a floppy: it boots from the BIOS, loads one .COM program and
; serves the INT 21h functions that simple programs use. What the program prints goes to the
; screen (INT 10h teletype) and to COM1; the files it writes stay in memory, listed in a table
; that whoever runs the machine can read back.
;
; The floppy: 1.44 MB, 2880 sectors of 512 bytes, 18 sectors a track, 2 heads.
;   LBA 0..15   this loader, 8 KiB (the boot sector at LBA 0, ending in 55h AAh, reads the rest)
;   LBA 16      the parameter sector:
;                 bytes 0..3    'QCOM'
;                 bytes 4..7    the program's size in bytes, little endian, 1 to 65280
;                 byte  8       the command tail's length, 0 to 126
;                 bytes 9..134  the tail's text as DOS puts it at PSP:81h (the loader adds the 0Dh)
;                 byte  135     1: dump the file table and the files on COM1 before the exit
;                 bytes 136..137 the length of the standard input given beforehand, 0 to 374
;                 bytes 138..511 its bytes (a line ends in 0Dh), read before the keyboard
;   LBA 17..    the program's bytes
;
; Memory while the program runs:
;   0000:0600   the file table (below), kept up to date after every call
;   0000:7C00   this loader; its own stack lies below it
;   0000:9C00   the parameter sector, read together with the loader
;   0000:A000   the buffer of one program sector: a floppy read may not cross a 64 KiB boundary
;   1000:0000   the PSP; the program at 1000:0100, its stack from 1000:FFFE down
;   2000:0000   the data of file 0, 3000:0000 of file 1 ... : 64 KiB each, at most 7 files, so
;               that the last ends below the BIOS's own data at the top of the first 640 KiB
;
; The file table at physical address 00600h:
;   bytes 0..3  'QFIL'
;   bytes 4..7  the number of files, u32 little endian
;   then per file 20 bytes: its name (12 bytes, upper case, padded with zeros), the physical
;   address of its data (u32), its size in bytes (u32)
;
; The end: INT 20h, INT 21h function 00h or 4Ch (or a RET to the INT 20h at PSP:0) writes the
; exit status (AL, or 0) to port 0F4h, where an emulator's debug-exit device or the page stops
; the machine; elsewhere the loader halts. A floppy without a valid parameter sector or a read
; that fails three times prints a line and exits with status 255.
;
; Assemble with:  quarl -o dosboot.bin web/loader/dosboot.asm   (exactly 8192 bytes)

COM1      EQU 3F8h
EXITPORT  EQU 0F4h
PARAMS    EQU 9C00h             ; LBA 16, behind the 8 KiB of the loader
BUFFER    EQU 0A000h
PSPSEG    EQU 1000h
MAXSIZE   EQU 65280             ; the program and its PSP fill one 64 KiB segment
MAXTAIL   EQU 126
PROGLBA   EQU 17
TRACK     EQU 18                ; sectors a track
FILETAB   EQU 600h
ENTRIES   EQU 608h              ; the first entry of the file table
ENTRYSIZE EQU 20
NAMELEN   EQU 12
SIZE      EQU 16                ; the size field of an entry, after the name and the address
FILESEG   EQU 2000h             ; file n at segment FILESEG + n * 1000h
MAXFILES  EQU 7
FIRSTHANDLE EQU 5               ; 0 to 4 are the standard handles, all of them the console
MAXHANDLES EQU 8
STDINLEN  EQU PARAMS + 136
STDIN     EQU PARAMS + 138
CR        EQU 13
BS        EQU 8
LF        EQU 10

.OFFSET 7C00h                   ; the BIOS loads the boot sector at 0000:7C00h

boot:   CLI
        XOR AX,AX
        MOV DS,AX
        MOV ES,AX
        MOV SS,AX
        MOV SP,7C00h
        STI
        CLD
        JMP FAR 0:reload        ; some BIOSes enter at 07C0:0000; the handlers below need CS = 0
reload: MOV [drive],DL
        MOV DI,3                ; tries
again:  MOV AX,0210h            ; read 16 sectors: the rest of the loader and the parameters,
        MOV CX,0002h            ; LBA 1 to 16, all on cylinder 0, head 0, from sector 2 on
        XOR DH,DH
        MOV DL,[drive]
        MOV BX,7E00h
        INT 13h
        JNC SHORT loaded
        XOR AH,AH               ; reset the drive and try again
        MOV DL,[drive]
        INT 13h
        DEC DI
        JNZ SHORT again
        MOV SI,msg_disk
        MOV DI,putc
        CALL puts
        MOV AL,0FFh
        JMP SHORT quit
loaded: JMP WORD main

; Ends the machine with status AL: the debug-exit port, or a halt.
quit:   OUT EXITPORT,AL
        CLI
stop:   HLT
        JMP SHORT stop

; Prints the zero-terminated text at DS:SI, each character through the routine at DI.
puts:   LODSB
        OR AL,AL
        JZ SHORT puts_end
        CALL DI
        JMP SHORT puts
puts_end: RET

; Prints AL on the screen and on COM1; keeps every register (a BIOS may lose BP in a scroll).
putc:   PUSHA
        MOV AH,0Eh
        MOV BX,7
        INT 10h
        POPA
; Writes AL to COM1 once its transmit register is empty. A missing port reads FFh, which looks
; empty, and the count bounds the wait anyway.
serial_out: PUSHA
        MOV AH,AL
        MOV DX,COM1+5
        MOV CX,0FFFFh
so_wait: IN AL,DX
        TEST AL,20h
        LOOPZ so_wait
        MOV DX,COM1
        MOV AL,AH
        OUT DX,AL
        POPA
        RET

drive   DB 0
msg_disk DB 'dosboot: disk read error', CR, LF, 0

boot_pad DB 510 - #boot_pad DUP (0)    ; # is a label's position in the image
        DW 0AA55h               ; the boot signature

; The second stage, read from LBA 1 on.
main:   MOV SI,uart_setup
        MOV CX,7
uart:   LODSB                   ; a register of COM1 ...
        MOV DX,COM1
        ADD DL,AL
        LODSB                   ; ... and its value
        OUT DX,AL
        LOOP uart

        CMP WORD PTR [PARAMS],4351h     ; 'QC'
        JNE bad_params
        CMP WORD PTR [PARAMS+2],4D4Fh   ; 'OM'
        JNE bad_params
        CMP WORD PTR [PARAMS+6],0
        JNE bad_params
        MOV AX,[PARAMS+4]
        OR AX,AX
        JZ bad_params
        CMP AX,MAXSIZE
        JA bad_params
        MOV [left],AX
        MOV AL,[PARAMS+135]
        MOV [dump_flag],AL

        MOV WORD PTR [FILETAB],4651h    ; 'QF': an empty file table
        MOV WORD PTR [FILETAB+2],4C49h  ; 'IL'
        MOV DI,FILETAB+4
        XOR AX,AX
        MOV CX,(ENTRIES - FILETAB - 4 + MAXFILES * ENTRYSIZE) / 2
        REP STOSW

        MOV AX,PSPSEG           ; the PSP: INT 20h at 0, the end of the memory at 2, the tail
        MOV ES,AX
        XOR DI,DI
        XOR AX,AX
        MOV CX,128
        REP STOSW
        MOV ES:WORD PTR [0],20CDh
        MOV ES:WORD PTR [2],0A000h
        MOV CL,[PARAMS+8]
        CMP CL,MAXTAIL
        JBE SHORT tail
        MOV CL,MAXTAIL
tail:   MOV ES:[80h],CL
        MOV SI,PARAMS+9
        MOV DI,81h
        REP MOVSB
        MOV AL,CR
        STOSB

load:   CMP WORD PTR [left],0   ; the program, one sector at a time through the buffer
        JE SHORT loaded_all
        CALL read_sector
        JC disk_error
        MOV CX,512
        CMP CX,[left]
        JBE SHORT whole
        MOV CX,[left]
whole:  SUB [left],CX
        MOV ES,[dest]
        XOR DI,DI
        MOV SI,BUFFER
        REP MOVSB
        ADD WORD PTR [dest],512 / 16
        INC WORD PTR [lba]
        JMP SHORT load

loaded_all: CLI
        MOV WORD PTR [20h * 4],int20
        MOV WORD PTR [20h * 4 + 2],0
        MOV WORD PTR [21h * 4],int21
        MOV WORD PTR [21h * 4 + 2],0
        MOV AX,PSPSEG
        MOV DS,AX
        MOV ES,AX
        MOV SS,AX
        XOR SP,SP
        XOR AX,AX
        PUSH AX                 ; SP = FFFEh: a RET from the program reaches the INT 20h at PSP:0
        STI
        XOR BX,BX
        XOR CX,CX
        XOR DX,DX
        XOR SI,SI
        XOR DI,DI
        XOR BP,BP
        JMP FAR 1000h:100h

bad_params: MOV SI,msg_params
        JMP SHORT fatal
disk_error: MOV SI,msg_disk
fatal:  MOV DI,putc
        CALL puts
        MOV AL,0FFh
        JMP exit

; Reads sector [lba] to 0000:BUFFER; CF when three tries fail.
read_sector: MOV BP,3
rs_try: MOV AX,[lba]
        XOR DX,DX
        MOV BX,TRACK
        DIV BX                  ; AX = the track (cylinder * 2 + head), DX = the sector - 1
        MOV CL,DL
        INC CL
        MOV CH,AL
        SHR CH,1
        MOV DH,AL
        AND DH,1
        MOV DL,[drive]
        XOR AX,AX
        MOV ES,AX
        MOV BX,BUFFER
        MOV AX,0201h
        INT 13h
        JNC SHORT rs_end
        XOR AH,AH
        MOV DL,[drive]
        INT 13h
        DEC BP
        JNZ SHORT rs_try
        STC
rs_end: RET

; INT 20h: the end with status 0.
int20:  XOR AL,AL
        JMP exit

; INT 21h. The services keep every register but AX (and AL for 02h and 09h, as DOS does) and
; report failure with CF set and the DOS error code in AX. They run on the program's stack with
; its DS and ES; the loader's own data is reached through CS, which is 0.
int21:  STI
        CLD
        PUSH BP
        MOV BP,SP
        AND BYTE PTR [BP+6],0FEh        ; the caller's CF: clear unless the service fails
        PUSH BX
        PUSH CX
        PUSH DX
        PUSH SI
        PUSH DI
        PUSH DS
        PUSH ES
        CMP AH,01h
        JE f_getche
        CMP AH,02h
        JE f_putc
        CMP AH,06h
        JE f_direct
        CMP AH,07h
        JE f_getch
        CMP AH,08h
        JE f_getch
        CMP AH,0Ah
        JE f_line
        CMP AH,0Bh
        JE f_status
        CMP AH,09h
        JE f_print
        CMP AH,3Ch
        JE f_create
        CMP AH,3Dh
        JE f_open
        CMP AH,3Eh
        JE f_close
        CMP AH,3Fh
        JE f_read
        CMP AH,40h
        JE f_write
        CMP AH,4Ch
        JE exit
        CMP AH,00h
        JE int20
        MOV AX,1                ; invalid function
fail:   OR BYTE PTR [BP+6],1
done:   POP ES
        POP DS
        POP DI
        POP SI
        POP DX
        POP CX
        POP BX
        POP BP
        IRET

; 02h: prints DL.
f_putc: MOV AL,DL
        CALL putc
        JMP done

; 01h: AL = the next character, echoed.
f_getche: CALL get_char
        CALL putc
        JMP done

; 07h and 08h: AL = the next character, not echoed.
f_getch: CALL get_char
        JMP done

; 06h: prints DL, or with DL = FFh takes a character if one waits (ZF clear, AL) or none (ZF
; set, AL = 0) without waiting.
f_direct: CMP DL,0FFh
        JNE f_putc
        CALL char_ready
        JZ SHORT fd_none
        CALL get_char
        AND BYTE PTR [BP+6],0BFh        ; the caller's ZF
        JMP done
fd_none: XOR AL,AL
        OR BYTE PTR [BP+6],40h
        JMP done

; 0Bh: AL = FFh when a character waits, 0 when none.
f_status: CALL char_ready
        MOV AL,0
        JZ done
        MOV AL,0FFh
        JMP done

; 0Ah: reads a line into the buffer at DS:DX (byte 0 its room with the 0Dh, byte 1 the count
; read, then the characters and the 0Dh), echoed; a backspace takes back the last character, and
; one that does not fit is dropped.
f_line: PUSH AX
        MOV BX,DX
        XOR CH,CH
        MOV CL,[BX]
        XOR DI,DI
fl_next: CALL get_char
        CMP AL,CR
        JE SHORT fl_end
        CMP AL,BS
        JE SHORT fl_back
        LEA SI,[DI+1]
        CMP SI,CX
        JAE SHORT fl_next
        MOV [BX+DI+2],AL
        INC DI
        CALL putc
        JMP SHORT fl_next
fl_back: OR DI,DI
        JZ SHORT fl_next
        DEC DI
        MOV AL,BS               ; back, a blank over it, back
        CALL putc
        MOV AL,20h
        CALL putc
        MOV AL,BS
        CALL putc
        JMP SHORT fl_next
fl_end: MOV [BX+DI+2],AL
        MOV AX,DI
        MOV [BX+1],AL
        MOV AL,CR
        CALL putc
        POP AX
        JMP done

; AL = the next character of the standard input given beforehand, then of the keyboard (INT 16h
; waits for a key); keeps the other registers.
get_char: PUSH SI
        MOV SI,CS:[stdin_at]
        CMP SI,CS:[STDINLEN]
        JAE SHORT gc_key
        MOV AL,CS:[SI+STDIN]
        INC CS:WORD PTR [stdin_at]
        POP SI
        RET
gc_key: POP SI
        PUSH BX
        MOV BH,AH
        XOR AH,AH
        INT 16h
        MOV AH,BH
        POP BX
        RET

; ZF clear when a character waits (in the standard input or the keyboard's buffer).
char_ready: PUSH AX
        MOV AX,CS:[stdin_at]
        CMP AX,CS:[STDINLEN]
        JB SHORT cr_end         ; below: ZF is clear
        MOV AH,1
        INT 16h
cr_end: POP AX
        RET

; 09h: prints DS:DX up to a '$'.
f_print: MOV SI,DX
fp_next: LODSB
        CMP AL,24h              ; '$'
        JE done
        CALL putc
        JMP SHORT fp_next

; 3Ch: creates the file named at DS:DX, or empties it when it exists; AX = a handle for reading
; and writing.
f_create: CALL take_name
        JC fail
        CALL free_handle
        JC fail
        CALL find_file
        JNC SHORT fc_empty
        MOV BX,CS:[FILETAB+4]
        MOV AX,5                ; access denied: the store is full
        CMP BX,MAXFILES
        JAE fail
        CALL entry_at
        PUSH CS
        POP ES
        PUSH CS
        POP DS
        MOV SI,fname
        MOV CX,NAMELEN
        REP MOVSB
        XOR AX,AX
        STOSW                   ; the address: (FILESEG + n * 1000h) * 16
        MOV AX,BX
        ADD AX,FILESEG / 1000h
        STOSW
        INC WORD PTR [FILETAB+4]
fc_empty: CALL entry_at
        MOV CS:WORD PTR [DI+SIZE],0
        MOV AL,2
        CALL new_handle
        JMP done

; 3Dh: opens the file named at DS:DX, which the program created before, with the access of AL
; (0 read, 1 write, 2 both); AX = the handle.
f_open: AND AL,7
        CMP AL,2
        MOV CS:[access],AL
        MOV AX,0Ch              ; invalid access code
        JA fail
        CALL take_name
        JC fail
        CALL find_file
        MOV AX,2                ; file not found
        JC fail
        MOV AL,CS:[access]
        CALL new_handle
        JC fail
        JMP done

; 3Eh: closes handle BX. The standard handles stay open.
f_close: CMP BX,FIRSTHANDLE
        JB done
        CALL get_handle
        JC fail
        MOV CS:BYTE PTR [SI],0
        JMP done

; 3Fh: reads up to CX bytes from handle BX to DS:DX; AX = the count. The standard handles are at
; their end.
f_read: XOR AX,AX
        CMP BX,FIRSTHANDLE
        JB done
        CALL get_handle
        JC fail
        MOV AX,5                ; access denied: opened for writing only
        CMP CS:BYTE PTR [SI+1],1
        JE fail
        CALL file_of
        MOV AX,CS:[DI+SIZE]     ; what lies behind the position (none when another handle
        SUB AX,CS:[SI+2]        ; emptied the file)
        JAE SHORT fr_some
        XOR AX,AX
fr_some: CMP CX,AX
        JBE SHORT fr_count
        MOV CX,AX
fr_count: CALL file_seg
        MOV BX,CS:[SI+2]
        ADD CS:[SI+2],CX
        PUSH DS
        POP ES
        MOV DI,DX
        MOV DS,AX
        MOV SI,BX
        MOV AX,CX
        REP MOVSB
        JMP done

; 40h: writes CX bytes from DS:DX to handle BX; AX = the count. The standard handles print;
; a file grows up to 65535 bytes, and a count of 0 cuts it at the position.
f_write: CMP BX,FIRSTHANDLE
        JAE SHORT fw_file
        MOV SI,DX
        MOV DI,CX
        JCXZ fw_printed
fw_print: LODSB
        CALL putc
        LOOP fw_print
fw_printed: MOV AX,DI
        JMP done
fw_file: CALL get_handle
        JC fail
        MOV AX,5                ; access denied: opened for reading only
        CMP CS:BYTE PTR [SI+1],0
        JE fail
        CALL file_of
        MOV AX,CS:[SI+2]
        JCXZ fw_cut
        MOV AX,0FFFFh           ; the room left in the file's 64 KiB
        SUB AX,CS:[SI+2]
        CMP CX,AX
        JBE SHORT fw_count
        MOV CX,AX
fw_count: MOV AX,CS:[SI+2]
        ADD AX,CX
        CMP AX,CS:[DI+SIZE]
        JBE SHORT fw_copy
        MOV CS:[DI+SIZE],AX
fw_copy: CALL file_seg
        MOV ES,AX
        MOV DI,CS:[SI+2]
        ADD CS:[SI+2],CX
        MOV SI,DX
        MOV AX,CX
        REP MOVSB
        JMP done
fw_cut: MOV CS:[DI+SIZE],AX
        XOR AX,AX
        JMP done

; 4Ch (and INT 20h, 00h): the end with status AL, on the loader's stack, after the dump that the
; parameter sector may ask for.
exit:   CLI
        XOR BX,BX
        MOV SS,BX
        MOV SP,7C00h
        MOV DS,BX
        MOV ES,BX
        STI
        CLD
        CMP BYTE PTR [dump_flag],1
        JNE SHORT exit_now
        PUSH AX
        CALL dump
        POP AX
exit_now: JMP quit

; The program's name at DS:DX to CS:fname, in upper case and padded with zeros; CF and AX = 3
; (path not found) when it is empty or longer than 12 characters.
take_name: MOV SI,DX
        PUSH CS
        POP ES
        MOV DI,fname
        MOV CX,NAMELEN
tn_next: LODSB
        OR AL,AL
        JZ SHORT tn_end
        CMP AL,61h              ; 'a'
        JB SHORT tn_keep
        CMP AL,7Ah              ; 'z'
        JA SHORT tn_keep
        SUB AL,20h
tn_keep: STOSB
        LOOP tn_next
        CMP BYTE PTR [SI],0
        JNE SHORT tn_bad
        RET
tn_end: CMP CX,NAMELEN
        JE SHORT tn_bad
        REP STOSB               ; AL is 0
        CLC
        RET
tn_bad: MOV AX,3
        STC
        RET

; BX = the number of the file named CS:fname, or CF.
find_file: PUSH CS
        POP DS
        PUSH CS
        POP ES
        XOR BX,BX
ff_next: CMP BX,[FILETAB+4]
        JAE SHORT ff_none
        CALL entry_at
        MOV SI,fname
        MOV CX,NAMELEN
        REPE CMPSB
        JE SHORT ff_found
        INC BX
        JMP SHORT ff_next
ff_found: CLC
        RET
ff_none: STC
        RET

; SI = a free slot of the handle table and CX its handle, or CF and AX = 4 (too many open files).
free_handle: MOV SI,handles
        MOV CX,FIRSTHANDLE
fh_next: CMP CS:BYTE PTR [SI],0
        JE SHORT fh_found
        ADD SI,4
        INC CX
        CMP CX,FIRSTHANDLE + MAXHANDLES
        JB SHORT fh_next
        MOV AX,4
        STC
        RET
fh_found: CLC
        RET

; AX = a new handle of file BX with access AL, at position 0, or CF and AX = 4.
new_handle: MOV DL,AL
        CALL free_handle
        JC SHORT nh_end
        MOV CS:[SI+1],DL        ; a slot: the file's number + 1 (0: free), the access, the position
        INC BL
        MOV CS:[SI],BL
        MOV CS:WORD PTR [SI+2],0
        MOV AX,CX
nh_end: RET

; SI = the slot of handle BX, or CF and AX = 6 (invalid handle).
get_handle: MOV SI,BX
        SUB SI,FIRSTHANDLE
        CMP SI,MAXHANDLES
        JAE SHORT gh_bad
        SHL SI,2
        ADD SI,handles
        CMP CS:BYTE PTR [SI],0
        JE SHORT gh_bad
        CLC
        RET
gh_bad: MOV AX,6
        STC
        RET

; BX = the file of the handle slot at SI, then DI = its entry.
file_of: MOV BL,CS:[SI]
        XOR BH,BH
        DEC BX
; DI = the entry of file BX in the table.
entry_at: IMUL DI,BX,ENTRYSIZE
        ADD DI,ENTRIES
        RET

; AX = the segment of the data of file BX.
file_seg: MOV AX,BX
        SHL AX,12
        ADD AX,FILESEG
        RET

; On COM1 only: a marker line, the table in hex on one line, then each file's data in hex on a
; line of its own.
dump:   MOV SI,msg_dump
        MOV DI,serial_out
        CALL puts
        MOV SI,FILETAB
        IMUL CX,[FILETAB+4],ENTRYSIZE
        ADD CX,ENTRIES - FILETAB
        CALL hex_line
        XOR BX,BX
dump_next: CMP BX,[FILETAB+4]
        JAE SHORT dump_end
        CALL entry_at
        MOV CX,[DI+SIZE]
        CALL file_seg
        PUSH DS
        MOV DS,AX
        XOR SI,SI
        CALL hex_line
        POP DS
        INC BX
        JMP SHORT dump_next
dump_end: RET

; CX bytes from DS:SI in hex, then CR LF.
hex_line: JCXZ hl_end
hl_next: LODSB
        PUSH AX
        SHR AL,4
        CALL hex_digit
        POP AX
        CALL hex_digit
        LOOP hl_next
hl_end: MOV AL,CR
        CALL serial_out
        MOV AL,LF
        JMP serial_out
hex_digit: AND AL,0Fh
        ADD AL,30h              ; '0'
        CMP AL,39h
        JBE SHORT hd_out
        ADD AL,7                ; 'A' - '9' - 1
hd_out: JMP serial_out

; COM1 at 115200 baud (divisor 1), 8 data bits, no parity, 1 stop bit, FIFOs on, DTR and RTS:
; pairs of a register and its value.
uart_setup DB 3, 80h,  0, 1,  1, 0,  3, 3,  1, 0,  2, 7,  4, 3

msg_params DB 'dosboot: no program on this floppy', CR, LF, 0
msg_dump DB CR, LF, 'QFIL DUMP', CR, LF, 0

left    DW 0                    ; bytes of the program still to load
lba     DW PROGLBA
dest    DW PSPSEG + 10h         ; the segment of the next sector: 1000:0100 is 1010:0000
dump_flag DB 0
stdin_at DW 0                   ; the next byte of the standard input
access  DB 0
fname   DB NAMELEN DUP (0)
handles DB MAXHANDLES * 4 DUP (0)

loader_pad DB 8192 - #loader_pad DUP (0)  ; a negative count warns: the loader outgrew its 8 KiB
