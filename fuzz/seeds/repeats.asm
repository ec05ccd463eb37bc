; Repeated items of every kind, in both modes.
a DD 3 DUP (1.5), 2 DUP (-2)
b DQ 2 DUP (0.25), -1 DUP (1.0)
c DF 2 DUP (1234h:5678h)
.USE32
d DF 2 DUP (12h:345678h)
e DW -3 DUP (1)
