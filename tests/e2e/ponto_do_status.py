#!/usr/bin/python3
"""Prints "x y", the screen point of the sales screen's NFC-e status label, found in a capture of
the virtual display: in the dark footer, the printer box (a white run) comes right before the
status bar, and the label's text is the first light pixel after it. Prints nothing when the footer
is not found. Reads the display named by $DISPLAY through libX11; no other package needed."""
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def main():
    largura, altura = 1280, 800
    d = x11.XOpenDisplay(None)
    if not d:
        return 1
    img = x11.XGetImage(d, x11.XDefaultRootWindow(d), 0, 0, largura, altura, 0xFFFFFFFF, 2)
    if not img:
        return 1
    im = ctypes.cast(img, ctypes.POINTER(XImage)).contents
    linha_bytes = im.bytes_per_line
    dados = ctypes.string_at(im.data, linha_bytes * altura)

    def pixel(x, y):
        o = y * linha_bytes + x * 4
        return dados[o + 2], dados[o + 1], dados[o]

    def escuro(p):
        return abs(p[0] - 0x26) < 12 and abs(p[1] - 0x32) < 12 and abs(p[2] - 0x38) < 12

    # From the bottom up, the first row that is mostly the footer's dark colour with a white run.
    for y in range(altura - 1, altura // 2, -1):
        linha = [pixel(x, y) for x in range(largura)]
        if sum(1 for p in linha if escuro(p)) < largura // 3:
            continue
        x, fim_caixa = 0, -1
        while x < largura:
            if all(c > 245 for c in linha[x]):
                inicio = x
                while x < largura and all(c > 245 for c in linha[x]):
                    x += 1
                if x - inicio >= 30:
                    fim_caixa = x
            x += 1
        if fim_caixa < 0:
            continue
        # Past the box's border (back on the dark footer), the first light pixel of text.
        x = fim_caixa
        while x < largura and not escuro(linha[x]):
            x += 1
        for x in range(x, largura):
            if all(c > 200 for c in linha[x]):
                print(x + 6, y)
                return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
