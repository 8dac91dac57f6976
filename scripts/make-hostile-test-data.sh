#!/bin/sh
# Writes image files whose headers declare sizes far beyond what the program reads (30,000
# pixels per side, 250,000,000 pixels), a few within them that a thumbnail cannot afford to
# decode at full size, files whose frames, tiles, chunks, scans or entries cost the decoders far
# more than their headers declare, and files as ImageMagick and exiftool write them, into the
# folder given, for the tests and benchmarks of the size gates, the decode bounds and the
# thumbnails' decode budget. The costly files' pixels are all zero, so they stay small (a few
# KB up to about 1.1 MB each) although they decode to gigabytes; all are made at build time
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

# 8-bit run-length bitmaps: a palette, rows of runs each closed by an end of line, then the
# end-of-bitmap escape. `$rows` rows are coded (the rest of the image is left at colour 0, which
# the decoders still build); all of them when it is not given. Bottom-up unless the height is
# negative.
sub bmp_rle8 {
    my ($w, $h, $rows) = @_;
    my $palette = join '', map { pack('CCCC', $_, 255 - $_, $_ ^ 0x55, 0) } 0 .. 255;
    my $row = '';
    for (my $x = 0; $x < $w; $x += 255) {
        my $n = $w - $x < 255 ? $w - $x : 255;
        $row .= pack('CC', $n, ($x / 255) & 0xFF);
    }
    my $data = ($row . pack('CC', 0, 0)) x ($rows // $h) . pack('CC', 0, 1);
    my $offset = 14 + 40 + length $palette;
    return 'BM' . pack('VvvV', $offset + length $data, 0, 0, $offset)
        . pack('Vl<l<vvVVl<l<VV', 40, $w, $h, 1, 8, 1, length $data, 2835, 2835, 256, 0)
        . $palette . $data;
}
put('bmp-rle8-30000.bmp', bmp_rle8(30000, 30000, 1));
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

# ---- Files whose headers declare little and whose structure costs the decoders far more ----

# Zero bytes deflated a megabyte at a time, so that a gigabyte is never held.
sub deflate_zeros {
    my ($n) = @_;
    my ($z) = deflateInit(-Level => 9);
    my $block = "\0" x 1048576;
    my $out = '';
    while ($n > 0) {
        my $k = $n < 1048576 ? $n : 1048576;
        my ($part) = $z->deflate(substr($block, 0, $k));
        $out .= $part;
        $n -= $k;
    }
    my ($end) = $z->flush();
    return $out . $end;
}

# GIF image data of `count` pixels of colour 0 at a minimum code size of 8, in sub-blocks: each
# code stands for a run one pixel longer than the one before, and a clear code comes before the
# table is full, so 400 million pixels take some 300 KB. Codes widen as the decoders expect:
# after the j-th code since a clear, once 257 + j reaches 2 ^ width (up to 12 bits).
sub gif_lzw_zero {
    my ($count) = @_;
    my ($acc, $have, $width, $left) = (0, 0, 9, $count);
    my $data = '';
    my $emit = sub {
        my ($code) = @_;
        $acc |= $code << $have;
        $have += $width;
        while ($have >= 8) { $data .= chr($acc & 255); $acc >>= 8; $have -= 8; }
    };
    $emit->(256);
    while ($left > 0) {
        $width = 9;
        for (my $j = 1; $j <= 3838 && $left > 0; $j++) {
            my $run = $j <= $left ? $j : $left;   # a shorter run is one the table already holds
            $emit->($run == 1 ? 0 : 256 + $run);
            $left -= $run;
            $width++ if 257 + $j >= (1 << $width) && $width < 12;
        }
        $emit->(256) if $left > 0;
    }
    $emit->(257);
    $data .= chr($acc & 255) if $have;
    my $blocks = '';
    for (my $i = 0; $i < length $data; $i += 255) {
        my $b = substr($data, $i, 255);
        $blocks .= chr(length $b) . $b;
    }
    return "\x08" . $blocks . "\0";
}

# A GIF of a 1 x 1 screen and the given frames ([width, height] each), every one whole, after
# a graphic control extension.
sub gif_frames {
    my @frames = @_;
    my $bytes = 'GIF89a' . pack('vvCCC', 1, 1, 0xF7, 0, 0) . ("\0\0\0\xFF\xFF\xFF" x 128);
    for my $f (@frames) {
        my ($w, $h) = @$f;
        $bytes .= "\x21\xF9\x04\x00\x0A\x00\x00\x00" . ',' . pack('vvvvC', 0, 0, $w, $h, 0) . gif_lzw_zero($w * $h);
    }
    return $bytes . ';';
}
# A first frame of 1 x 1, then three of 20,000 x 20,000, each beyond the pixel limit: decoders
# that read every frame hold 1.2 GB of colour indexes (about 900 KB).
put('gif-frames-20000.gif', gif_frames([1, 1], ([20000, 20000]) x 3));

# A little-endian TIFF with one directory at 8 and `data` after it. Entries are [tag, type,
# value] in the order given (SHORT 3 and SSHORT 8 values inline, LONG 4 and SLONG 9 too); a
# value 'DATA' stands for the offset of the data.
sub tiff_le {
    my ($data, @entries) = @_;
    my $at = 8 + 2 + 12 * @entries + 4;
    my $ifd = pack('v', scalar @entries);
    for my $e (@entries) {
        my ($tag, $type, $value) = @$e;
        $value = $at if $value eq 'DATA';
        $ifd .= pack('vvV', $tag, $type, 1)
            . ($type == 3 || $type == 8 ? pack('vv', $value & 0xFFFF, 0) : pack('V', $value & 0xFFFFFFFF));
    }
    return 'II' . pack('vV', 42, 8) . $ifd . pack('V', 0) . $data;
}

# A 1 x 1 RGBA image in one deflated tile of 16384 x 16384: the decoders allocate the whole
# tile and inflate 1 GB into it (about 1 MB).
my $tile = deflate_zeros(16384 * 16384 * 4);
put('tiff-tile-16384.tif', tiff_le($tile, [256, 4, 1], [257, 4, 1], [258, 3, 8], [259, 3, 8], [262, 3, 2],
    [277, 3, 4], [284, 3, 1], [322, 4, 16384], [323, 4, 16384], [324, 4, 'DATA'], [325, 4, length $tile],
    [338, 3, 2]));

# An 8-bit grey image of 16,000 x 16,000 in one deflated strip (about 250 KB), whose width is
# given twice (16,000 first, then 128), or as a signed LONG.
my $strip = deflate_zeros(16000 * 16000);
my @grey_strip = ([257, 4, 16000], [258, 3, 8], [259, 3, 8], [262, 3, 1], [273, 4, 'DATA'], [277, 3, 1],
                  [278, 4, 16000], [279, 4, length $strip]);
put('tiff-width-twice.tif', tiff_le($strip, [256, 4, 16000], [256, 4, 128], @grey_strip));
put('tiff-width-slong.tif', tiff_le($strip, [256, 9, 16000], @grey_strip));

# A grey 1 x 1 PNG with 150 zTXt chunks that each inflate to 7.9 MB (about 1.1 MB).
my $text = "Comment\0\0" . deflate_zeros(7900000);
put('png-ztxt-150.png', "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', 1, 1, 8, 0, 0, 0, 0))
    . (chunk('zTXt', $text) x 150) . chunk('IDAT', compress("\0\0")) . chunk('IEND', ''));

# Bits of entropy-coded JPEG data, most significant first, with FF bytes stuffed and the last
# byte filled with ones.
sub jpeg_bits {
    my @bits = @_;
    push @bits, 1 while @bits % 8;
    my $out = '';
    for (my $i = 0; $i < @bits; $i += 8) {
        my $byte = oct('0b' . join '', @bits[$i .. $i + 7]);
        $out .= chr($byte) . ($byte == 255 ? "\0" : '');
    }
    return $out;
}
# A progressive grey JPEG of 8000 x 8000 with 3000 scans: a DC scan of zero differences, then
# the same AC scan over and over, each a few runs of end-of-band codes (EOB14, 32,767 blocks a
# code) over the million blocks. Decoders run every scan over the whole image (about 320 KB).
{
    my $blocks = 1000 * 1000;
    my $huffman = sub { my ($class, $symbol) = @_;
        "\xFF\xC4" . pack('n', 20) . chr($class << 4) . pack('C16', 1, (0) x 15) . chr($symbol) };
    my @ac;
    for (my $left = $blocks; $left > 0; $left -= 32767) {
        my $run = $left < 32767 ? $left : 32767;
        push @ac, 0, map { ($run - 16384 >> $_) & 1 } reverse 0 .. 13;
    }
    my $ac = "\xFF\xDA" . pack('nCCCCCC', 8, 1, 1, 0x00, 1, 63, 0) . jpeg_bits(@ac);
    put('jpeg-scans-3000.jpg', "\xFF\xD8" . "\xFF\xDB" . pack('n', 67) . "\0" . ("\1" x 64)
        . "\xFF\xC2" . pack('nCnnC', 11, 8, 8000, 8000, 1) . pack('CCC', 1, 0x11, 0)
        . $huffman->(0, 0) . $huffman->(1, 0xE0)
        . "\xFF\xDA" . pack('nCCCCCC', 8, 1, 1, 0x00, 0, 0, 0) . jpeg_bits((0) x $blocks)
        . ($ac x 2999) . "\xFF\xD9");
}

# A baseline grey JPEG of 16,000 x 16,000 with one stray byte between its quantisation table
# and its frame header, which the decoders skip; its scan holds a few bytes.
put('jpeg-stray-16000.jpg', "\xFF\xD8" . "\xFF\xDB" . pack('n', 67) . "\0" . ("\1" x 64) . "\x00"
    . "\xFF\xC0" . pack('nCnnC', 11, 8, 16000, 16000, 1) . pack('CCC', 1, 0x11, 0)
    . "\xFF\xC4" . pack('n', 20) . "\x00" . pack('C16', 1, (0) x 15) . "\0"
    . "\xFF\xC4" . pack('n', 20) . "\x10" . pack('C16', 1, (0) x 15) . "\0"
    . "\xFF\xDA" . pack('nCCCCCC', 8, 1, 1, 0x00, 0, 63, 0) . ("\0" x 16) . "\xFF\xD9");

# An icon of 65,535 entries of 16 x 16 that all point to the same 32-bit bitmap (about 1 MB).
{
    my $dib = pack('Vl<l<vvVVl<l<VV', 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0) . ("\0" x (16 * 16 * 4 + 64));
    my $n = 65535;
    put('ico-65535.ico', pack('vvv', 0, 1, $n)
        . (pack('CCCCvvVV', 16, 16, 0, 0, 1, 32, length $dib, 6 + 16 * $n) x $n) . $dib);
}

# An RGB display profile of 393 KB (a header, a description, the white point and primaries,
# and three tone curves of 65,536 entries each), such as a calibrated monitor's, for the PNG
# below.
{
    my @tags;
    push @tags, ['desc', 'desc' . pack('NN', 0, 8) . "Velmora\0" . pack('NN', 0, 0) . pack('nC', 0, 0) . ("\0" x 67)];
    my $xyz = sub { 'XYZ ' . pack('N4', 0, map { int($_ * 65536) } @_) };
    push @tags, ['wtpt', $xyz->(0.9642, 1.0, 0.8249)], ['rXYZ', $xyz->(0.4361, 0.2225, 0.0139)],
                ['gXYZ', $xyz->(0.3851, 0.7169, 0.0971)], ['bXYZ', $xyz->(0.1431, 0.0606, 0.7141)];
    for my $c (0 .. 2) {
        my $gamma = 2.2 + 0.05 * $c;
        push @tags, [qw(rTRC gTRC bTRC)[$c], 'curv' . pack('NN', 0, 65536)
            . pack('n*', map { int(65535 * ($_ / 65535) ** $gamma + 0.5) } 0 .. 65535)];
    }
    my $at = 128 + 4 + 12 * @tags;
    my ($table, $data) = (pack('N', scalar @tags), '');
    for my $t (@tags) {
        my ($sig, $bytes) = @$t;
        $bytes .= "\0" while length($bytes) % 4;
        $table .= $sig . pack('NN', $at + length $data, length $bytes);
        $data .= $bytes;
    }
    my $size = $at + length $data;
    my $header = pack('NNN', $size, 0, 0x02100000) . 'mntrRGB XYZ ' . pack('n6', 2024, 1, 1, 0, 0, 0)
        . 'acsp' . ("\0" x 24) . pack('N', 0) . pack('N3', 0xF6D6, 0x10000, 0xD32D)
        . ("\0" x 48);
    put('display.icc', $header . $table . $data);
}

# ---- TIFF entries, JPEG scans and BMP pixel data: what the decoders walk record by record ----
# Files that break the walk's rules for them.

# A little-endian 1 x 1 grey TIFF whose one strip is its last byte, with `extra` entries
# ([tag, type, count, value or offset]) after its own and `tail` bytes between the directory and
# the strip. An offset of -1 stands for the tail's.
sub tiff_entries {
    my ($tail, @extra) = @_;
    my @own = ([256, 3, 1, 1], [257, 3, 1, 1], [258, 3, 1, 8], [259, 3, 1, 1], [262, 3, 1, 1],
               [273, 4, 1, 'STRIP'], [277, 3, 1, 1], [278, 3, 1, 1], [279, 4, 1, 1]);
    my @all = (@own, @extra);
    my $tail_at = 8 + 2 + 12 * @all + 4;
    my $strip_at = $tail_at + length $tail;
    my $ifd = pack('v', scalar @all);
    for my $e (@all) {
        my ($tag, $type, $count, $value) = @$e;
        $value = $strip_at if $value eq 'STRIP';
        $value = $tail_at if $value eq '-1';
        $ifd .= pack('vvV', $tag, $type, $count & 0xFFFFFFFF)
            . ($type == 3 && $count == 1 ? pack('vv', $value, 0) : pack('V', $value & 0xFFFFFFFF));
    }
    return 'II' . pack('vV', 42, 8) . $ifd . pack('V', 0) . $tail . "\x80";
}
# One private tag of 0x3FFFFFFF LONGs, 4 GB that the file does not hold.
put('tiff-long-count.tif', tiff_entries('', [65000, 4, 0x3FFFFFFF, 8]));
# 100 private LONGs whose counts times 4 wrap 32 bits to a few bytes.
put('tiff-wrap-100.tif', tiff_entries('', map { [65000 + $_, 4, 0x40000001 + $_, 8] } 0 .. 99));
# 4000 private tags of 500 KB that all point to one block: 2 GB of values in 548 KB.
put('tiff-shared-4000.tif', tiff_entries("\0" x 512000, map { [40000 + $_, 7, 512000, -1] } 0 .. 3999));

# JPEGs of 15,000 x 15,000 whose scan is 10 bytes before the end of the image: baseline YCbCr
# 4:2:0, progressive (its DC scan), and CMYK (an Adobe segment saying the components are not
# transformed). Tables of one code each.
sub jpeg_short {
    my ($sof, $components, $ss, $se, $al, $app) = @_;
    my $frame = '';
    my $scan = '';
    for my $i (1 .. $components) {
        $frame .= pack('CCC', $i, $i == 1 && $components == 3 ? 0x22 : 0x11, 0);
        $scan .= pack('CC', $i, 0);
    }
    my $huffman = sub { my ($class) = @_; "\xFF\xC4" . pack('n', 20) . chr($class << 4) . pack('C16', 1, (0) x 15) . "\0" };
    return "\xFF\xD8" . $app . "\xFF\xDB" . pack('n', 67) . "\0" . ("\1" x 64)
        . pack('CC', 0xFF, $sof) . pack('nCnnC', 8 + 3 * $components, 8, 15000, 15000, $components) . $frame
        . $huffman->(0) . $huffman->(1)
        . "\xFF\xDA" . pack('nC', 6 + 2 * $components, $components) . $scan . pack('CCC', $ss, $se, $al)
        . ("\0" x 10) . "\xFF\xD9";
}
put('jpeg-short-15000.jpg', jpeg_short(0xC0, 3, 0, 63, 0, ''));
put('jpeg-short-progressive-15000.jpg', jpeg_short(0xC2, 3, 0, 0, 1, ''));
put('jpeg-short-cmyk-15000.jpg', jpeg_short(0xC0, 4, 0, 63, 0,
    "\xFF\xEE" . pack('n', 14) . 'Adobe' . pack('nnnC', 100, 0, 0, 0)));

# Bitmaps of 15,000 x 15,000 whose run-length data is only the end of the bitmap (RLE8 and
# RLE4), and one of 24 bits a pixel whose pixel data is 1 KB.
sub bmp {
    my ($bits, $compression, $data) = @_;
    my $palette = $bits <= 8 ? "\0" x (4 << $bits) : '';
    my $offset = 14 + 40 + length $palette;
    return 'BM' . pack('VvvV', $offset + length $data, 0, 0, $offset)
        . pack('Vl<l<vvVVl<l<VV', 40, 15000, 15000, 1, $bits, $compression, length $data, 2835, 2835, 0, 0)
        . $palette . $data;
}
put('bmp-rle8-eob-15000.bmp', bmp(8, 1, "\0\1"));
put('bmp-rle4-eob-15000.bmp', bmp(4, 2, "\0\1"));
put('bmp-cut-15000.bmp', bmp(24, 0, "\0" x 1024));

# A scan script for cjpeg of `n` scans (at least 8) for YCbCr: the DC coefficients in two
# steps, then bands of AC coefficients, each sent at half precision and then refined, half of
# the bands for luma and a quarter for each chroma component; an odd scan refines the last luma
# band in two steps.
sub scan_script {
    my ($n) = @_;
    my @lines = ('0,1,2: 0-0, 0, 1;', '0,1,2: 0-0, 1, 0;');
    my $pairs = int(($n - 2) / 2);
    my @bands = ($pairs - 2 * int($pairs / 4), int($pairs / 4), int($pairs / 4));
    for my $c (0 .. 2) {
        my $k = $bands[$c];
        for my $i (0 .. $k - 1) {
            my ($from, $to) = (1 + int(62 * $i / $k + 0.5), $i == $k - 1 ? 63 : int(62 * ($i + 1) / $k + 0.5));
            if ($c == 0 && $i == $k - 1 && ($n - 2) % 2) {
                push @lines, "0: $from-$to, 0, 2;", "0: $from-$to, 2, 1;", "0: $from-$to, 1, 0;";
            } else {
                push @lines, "$c: $from-$to, 0, 1;", "$c: $from-$to, 1, 0;";
            }
        }
    }
    die "scan script of $n" unless @lines == $n;
    return join("\n", @lines) . "\n";
}
put("scans-$_.txt", scan_script($_)) for 33, 40, 64;
PERL

# ---- Files as real programs write them, which keep opening ----
# ImageMagick: an animated GIF of 300 frames of 96 x 64 (made from a palette image, which spares
# quantising every frame), TIFFs of three pages, of strips of 16 rows, of 64 x 64 tiles and in
# BigTIFF form, progressive JPEGs of three and four components and an icon of five sizes (the
# largest stored as a PNG). exiftool: a PNG given the display profile above and XMP; ImageMagick
# then writes that PNG again with profiles of its own.
convert -size 96x64 gradient:red-blue -colors 64 "$out/frame.gif"
convert "$out/frame.gif" -duplicate 299 -delay 4 -loop 0 "$out/legit-anim-300.gif"
rm -f "$out/frame.gif"
convert -size 200x100 -depth 8 gradient:red-blue gradient:green-yellow gradient:white-black "$out/legit-pages.tif"
convert -size 300x200 -depth 8 gradient:red-blue -define tiff:rows-per-strip=16 -compress lzw "$out/legit-strips.tif"
convert -size 300x200 -depth 8 gradient:red-blue -define tiff:tile-geometry=64x64 -compress zip "$out/legit-tiles.tif"
convert -size 300x200 -depth 8 gradient:red-blue -compress zip "TIFF64:$out/legit-bigtiff.tif"
convert -size 640x480 gradient:red-blue -interlace Plane -quality 90 "$out/legit-progressive.jpg"
convert -size 640x480 gradient:red-blue -colorspace CMYK -interlace Plane -quality 90 "$out/legit-progressive-cmyk.jpg"
convert -size 256x256 gradient:red-blue -define icon:auto-resize=256,64,48,32,16 "$out/legit-icon.ico"
convert -size 64x48 -depth 8 gradient:red-blue "png24:$out/legit-profile.png"
exiftool -q -q -overwrite_original "-ICC_Profile<=$out/display.icc" -XMP-dc:Title=Velmora "$out/legit-profile.png"
convert "$out/legit-profile.png" "$out/legit-profile-im.png"

# The readers' own hostile files (layered and Photoshop files that declare far more than they
# hold) go beside them.
perl "$(dirname "$0")/make-hostile-files.pl" "$out"

# ---- TIFF entries, JPEG scans and BMP pixel data: real files that keep to the walk's rules ----
# Progressive JPEGs of 4096 x 4096 with 33, 40 and 64 scans (cjpeg with the scripts written
# above) and the same image in one baseline scan; a photo of 1200 x 800, baseline and
# progressive, and each cut at 70% of its bytes; an RLE8 bitmap as ImageMagick writes it; a TIFF
# with an ICC profile, XMP, and EXIF tags exiftool added.
convert -size 1024x1024 -seed 7 plasma:fractal -resize 4096x4096 -depth 8 "ppm:$out/scans.ppm"
for n in 33 40 64; do
  cjpeg -quality 90 -scans "$out/scans-$n.txt" -outfile "$out/legit-scans-$n.jpg" "$out/scans.ppm"
  rm -f "$out/scans-$n.txt"
done
cjpeg -quality 90 -outfile "$out/legit-baseline-4096.jpg" "$out/scans.ppm"
rm -f "$out/scans.ppm"
convert -size 1200x800 -seed 11 plasma:fractal -quality 90 "$out/legit-photo.jpg"
convert "$out/legit-photo.jpg" -interlace Plane -quality 90 "$out/legit-photo-progressive.jpg"
for f in legit-photo legit-photo-progressive; do
  head -c $(($(stat -c %s "$out/$f.jpg") * 7 / 10)) "$out/$f.jpg" >"$out/$f-cut70.jpg"
done
convert -size 300x200 gradient:red-blue -colors 200 -compress RLE "bmp3:$out/legit-rle8.bmp"
convert -size 300x200 -depth 8 gradient:red-blue -compress lzw "$out/legit-exif.tif"
exiftool -q -q -overwrite_original "-ICC_Profile<=$out/display.icc" -XMP-dc:Title=Velmora -Artist=Velmora \
  -Make=Velmora -Model=Velmora -DateTimeOriginal="2024:01:01 12:00:00" -UserComment=Velmora "$out/legit-exif.tif"
