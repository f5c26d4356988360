# cmake -DIN=file -DOUT=file.c -DSYM=name -P EmbedFile.cmake
# Writes a C file that pulls the binary file in with the assembler's .incbin,
# so large model files cost nothing at configure or compile time.
file(SIZE ${IN} size)
file(WRITE ${OUT}
"/* generated from ${IN}; do not edit */
__asm__(\".section .rodata\\n\"
        \".global ${SYM}\\n\"
        \".type ${SYM}, @object\\n\"
        \".balign 32\\n\"
        \"${SYM}:\\n\"
        \".incbin \\\"${IN}\\\"\\n\"
        \".byte 0\\n\"
        \".previous\\n\");
const unsigned int ${SYM}_size = ${size}u;
")
