/* The sidecar image: the bytes of quorbel.exe, laid into the shell's read-only data as they are.
   SIDECAR_IMAGE names the file at build time. */
    .section .rdata,"dr"
    .globl sidecarImage
    .globl sidecarImageEnd
    .p2align 4
sidecarImage:
    .incbin SIDECAR_IMAGE
sidecarImageEnd:
    .byte 0
