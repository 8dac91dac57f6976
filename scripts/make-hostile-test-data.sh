#!/bin/sh
# Writes image files whose headers declare sizes far beyond what the program reads (30,000
# pixels per side, 250,000,000 pixels), and a few within them that a thumbnail cannot afford to
# decode at full size, into the folder given, for the tests and benchmarks of the size gates
# and of the thumbnails' decode budget. The pixels are all zero, so the files stay small (a few
# KB up to about 600 KB each) although they decode to gigabytes; they are made at build time
# and never kept in the repository.
set -eu
out=${1:?usage: make-hostile-test-data.sh OUTPUT-FOLDER}
mkdir -p "$out"
perl - "$out" <<'PERL'
use strict;
use warnings;
use Compress::Zlib;

my $dir = shift;

sub put {
    my ($name, $bytes) = @_;
    open my $f, '>:raw', "$dir/$name" or die "$dir/$name: $!";
    print $f $bytes;
    close $f or die;
}

sub chunk {
    my ($type, $data) = @_;
    return pack('N', length $data) . $type . $data . pack('N', crc32($type . $data));
}

# A valid grey PNG of 1 bit per pixel whose rows are all zero: the IDAT is deflated row by
# row without ever holding the whole image.
sub png {
    my ($w, $h) = @_;
    my ($z, $status) = deflateInit(-Level => 9);
    my $row = "\0" x (1 + int(($w + 7) / 8));
    my $idat = '';
    for (1 .. $h) {
        my ($part) = $z->deflate($row);
        $idat .= $part;
    }
    my ($end) = $z->flush();
    $idat .= $end;
    return "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $w, $h, 1, 0, 0, 0, 0))
        . chunk('IDAT', $idat) . chunk('IEND', '');
}

# Only the header and a token of pixel data: decoders size their buffers from the header.
sub png_header_only {
    my ($w, $h) = @_;
    return "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $w, $h, 1, 0, 0, 0, 0))
        . chunk('IDAT', compress("\0" x 64)) . chunk('IEND', '');
}

put('png-1bit-32768.png', png(32768, 32768));
put('png-1bit-40000.png', png(40000, 40000));
put('png-1bit-70000x4.png', png(70000, 4));
put('png-1bit-30000x8334.png', png(30000, 8334));

# 8-bit run-length bitmaps: a palette, one row of runs, then the end-of-bitmap escape (the
# rest of the image is left at colour 0). Bottom-up unless the height is negative.
sub bmp_rle8 {
    my ($w, $h) = @_;
    my $palette = join '', map { pack('CCCC', $_, 255 - $_, $_ ^ 0x55, 0) } 0 .. 255;
    my $data = '';
    for (my $x = 0; $x < $w; $x += 255) {
        my $n = $w - $x < 255 ? $w - $x : 255;
        $data .= pack('CC', $n, ($x / 255) & 0xFF);
    }
    $data .= pack('CC', 0, 0) . pack('CC', 0, 1);
    my $offset = 14 + 40 + length $palette;
    return 'BM' . pack('VvvV', $offset + length $data, 0, 0, $offset)
        . pack('Vl<l<vvVVl<l<VV', 40, $w, $h, 1, 8, 1, length $data, 2835, 2835, 256, 0)
        . $palette . $data;
}
put('bmp-rle8-30000.bmp', bmp_rle8(30000, 30000));
# Within the limits for opening (225,000,000 pixels) but 900 MB decoded: no thumbnail.
put('bmp-rle8-15000.bmp', bmp_rle8(15000, 15000));
# 256 MB decoded: a thumbnail can afford one, but not several at once.
put('bmp-rle8-8000.bmp', bmp_rle8(8000, 8000));

# A 1-bit bitmap stored top-down (negative height) whose rows are not all there.
put('bmp-topdown-40000.bmp', 'BM' . pack('VvvV', 62 + 4096, 0, 0, 62)
    . pack('Vl<l<vvVVl<l<VV', 40, 40000, -40000, 1, 1, 0, 5000 * 40000, 2835, 2835, 2, 0)
    . pack('VV', 0, 0xFFFFFF) . ("\0" x 4096));

# A baseline JPEG of 65500 x 65500: one grey component, trivial tables, a scan of a few bytes.
put('jpeg-65500.jpg', "\xFF\xD8"
    . "\xFF\xDB" . pack('n', 67) . "\0" . ("\1" x 64)
    . "\xFF\xC0" . pack('nCnnC', 11, 8, 65500, 65500, 1) . pack('CCC', 1, 0x11, 0)
    . "\xFF\xC4" . pack('n', 20) . "\x00" . pack('C16', 1, (0) x 15) . "\0"
    . "\xFF\xC4" . pack('n', 20) . "\x10" . pack('C16', 1, (0) x 15) . "\0"
    . "\xFF\xDA" . pack('nCCCCCC', 8, 1, 1, 0x00, 0, 63, 0) . ("\0" x 16)
    . "\xFF\xD9");

# A flat grey colour photo of 12000 x 8000 (a stitched panorama's size), YCbCr sampled 4:2:0,
# whose every block is zero: a single code of one bit for the DC difference 0 and one for the
# end of block, so each MCU of six blocks is 12 zero bits. Within the limits, but decoded at
# full size dearer than all thumbnails together may be; a decoder that scales while it decodes
# needs a small fraction of that. Baseline, in one scan; or progressive, which holds the whole
# image while it decodes (the DC scan only: AC scans may be left out).
sub jpeg_photo {
    my ($w, $h, $progressive) = @_;
    my $mcus = int(($w + 15) / 16) * int(($h + 15) / 16);
    my $huffman = sub { my ($class) = @_; "\xFF\xC4" . pack('n', 20) . pack('C', $class << 4) . pack('C16', 1, (0) x 15) . "\0" };
    my $bytes = "\xFF\xD8"
        . "\xFF\xDB" . pack('n', 67) . "\0" . ("\1" x 64)
        . ($progressive ? "\xFF\xC2" : "\xFF\xC0") . pack('nCnnC', 17, 8, $h, $w, 3)
        . pack('CCC', 1, 0x22, 0) . pack('CCC', 2, 0x11, 0) . pack('CCC', 3, 0x11, 0)
        . $huffman->(0);
    if ($progressive) {
        $bytes .= "\xFF\xDA" . pack('nC', 12, 3) . pack('CC', 1, 0) . pack('CC', 2, 0) . pack('CC', 3, 0)
            . pack('CCC', 0, 0, 0) . ("\0" x int(($mcus * 6 + 7) / 8));
    } else {
        $bytes .= $huffman->(1)
            . "\xFF\xDA" . pack('nC', 12, 3) . pack('CC', 1, 0) . pack('CC', 2, 0) . pack('CC', 3, 0)
            . pack('CCC', 0, 63, 0) . ("\0" x int(($mcus * 12 + 7) / 8));
    }
    return $bytes . "\xFF\xD9";
}
put('jpeg-12000x8000.jpg', jpeg_photo(12000, 8000, 0));
put('jpeg-6000x4000.jpg', jpeg_photo(6000, 4000, 0));   # affordable whole, once or twice
put('jpeg-progressive-12000x8000.jpg', jpeg_photo(12000, 8000, 1));

# A GIF whose screen and only frame are 65535 x 65535; the frame's data is a clear code and
# the end code.
put('gif-65535.gif', 'GIF89a' . pack('vvCCC', 65535, 65535, 0x80, 0, 0) . "\0\0\0\xFF\xFF\xFF"
    . ',' . pack('vvvvC', 0, 0, 65535, 65535, 0) . "\x02\x02\x44\x01\x00" . ';');

# 1-bit uncompressed TIFFs with one strip whose bytes are not all there, in both byte orders.
sub tiff {
    my ($little, $w, $h) = @_;
    my ($s, $l) = $little ? ('v', 'V') : ('n', 'N');
    my @entries = ([256, 4, $w], [257, 4, $h], [258, 3, 1], [259, 3, 1], [262, 3, 1],
                   [273, 4, 8 + 2 + 12 * 9 + 4], [277, 3, 1], [278, 4, $h],
                   [279, 4, int(($w + 7) / 8) * $h]);
    my $ifd = pack($s, scalar @entries);
    for my $e (@entries) {
        my ($tag, $type, $value) = @$e;
        $ifd .= pack("$s$s$l", $tag, $type, 1)
            . ($type == 3 ? pack("$s$s", $value, 0) : pack($l, $value & 0xFFFFFFFF));
    }
    $ifd .= pack($l, 0);
    return ($little ? 'II' : 'MM') . pack("$s$l", 42, 8) . $ifd . ("\0" x 4096);
}
put('tiff-le-40000.tif', tiff(1, 40000, 40000));
put('tiff-be-35000x10.tif', tiff(0, 35000, 10));

# An icon whose only entry (sides 0, meaning 256) holds a PNG of 40000 x 40000.
my $inner = png_header_only(40000, 40000);
put('ico-png-40000.ico', pack('vvv', 0, 1, 1) . pack('CCCCvvVV', 0, 0, 0, 0, 1, 32, length $inner, 22)
    . $inner);

# Lossless WebP images of one colour: every prefix code has a single symbol, so no pixel
# costs a bit. 16383 x 16383 is beyond the pixel limit; 15000 x 15000 is within it but far
# too costly for a thumbnail.
sub webp_flat {
    my ($w, $h) = @_;
    my @bits;
    my $put = sub { my ($v, $n) = @_; push @bits, ($v >> $_) & 1 for 0 .. $n - 1; };
    $put->(0x2F, 8);
    $put->($w - 1, 14);
    $put->($h - 1, 14);
    $put->(0, 1);   # no alpha
    $put->(0, 3);   # version 0
    $put->(0, 1);   # no transform
    $put->(0, 1);   # no colour cache
    $put->(0, 1);   # one group of prefix codes
    for my $symbol (0, 0, 0, 255, 0) {    # green, red, blue, alpha, distance
        $put->(1, 1);                      # simple code
        $put->(0, 1);                      # one symbol
        if ($symbol < 2) { $put->(0, 1); $put->($symbol, 1); }
        else { $put->(1, 1); $put->($symbol, 8); }
    }
    push @bits, 0 while @bits % 8;
    my $data = pack('b*', join '', @bits);
    $data .= "\0" if length($data) % 2;
    my $chunk = 'VP8L' . pack('V', length $data) . $data;
    return 'RIFF' . pack('V', 4 + length $chunk) . 'WEBP' . $chunk;
}
put('webp-16383.webp', webp_flat(16383, 16383));
put('webp-15000.webp', webp_flat(15000, 15000));
PERL

# The readers' own hostile files (layered and Photoshop files that declare far more than they
# hold) go beside them.
perl "$(dirname "$0")/make-hostile-files.pl" "$out"
