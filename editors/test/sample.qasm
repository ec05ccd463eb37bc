; sample.qasm - every kind of token the highlighters tell apart, and the near misses between them.
COUNT   EQU 5                   ; a text macro
.USE32
. use16
.offset 100h
first: second:  LOCK ADD WORD PTR ES:[BX+SI+2],COUNT
again:REPNE SCASB
        rep movsb
        MOV EAX,[ESI*4+EBX-8]
        MOV AL,#table / 2 + # tail
        JMP FAR SEG(table:8):OFS(0:table)
        CALL leave16            ; an identifier that starts with a mnemonic
        MOV AX,0FFh + 12h + 1e5h + 1010b + 17o + 08o + 17q + 0x10 + FFh + $10 + @x_1
        FADDP ST(1),ST
        MOVQ MM0,[EDI]
table   DB 'a;b', '', 'it''s', 1 << 3 >> 1, ~2 & 7 | 8 ^ 1, 7 % 4, ???
values  DD 1.5, 2., 1e5, 1.5E-3, 1e, 1.2.3, -7
far1    DF 1234h:5678h
tail    DQ 4 DUP (1.0)
broken  DB 'no closing apostrophe ; not a comment
        DB "double" ! = \ ` { } < >
        . END
