#!/usr/bin/env perl
# Writes the hostile test data: image files whose headers declare sizes far beyond what the
# program reads (30,000 pixels per side, 250,000,000 pixels), a few within them that a
# thumbnail cannot afford to decode at full size, files whose frames, tiles, chunks, scans or
# entries cost the decoders far more than their headers declare, layered and Photoshop files
# that declare far more than they hold, and a display profile for the real files that
# scripts/make-hostile-test-data.sh has ImageMagick and exiftool write beside them. For the
# tests and benchmarks of the size gates, the decode bounds, the thumbnails' decode budget and
# the readers. The costly files' pixels are all zero, so they stay small (a few KB up to about
# 1.1 MB each, 12.8 MB for the largest Photoshop file) although they decode to gigabytes;
# nothing here is kept in the repository.
#
#   scripts/make-hostile-files.pl OUTDIR          every file
#   scripts/make-hostile-files.pl --seeds OUTDIR  small variants for the fuzz corpus
#
# Seeds: a Photoshop layer record of 60,000 x 6,666 pixels with 4 channels, a layered file of
# 200 layers of 1000 x 1000, and a Photoshop file whose canvas is 1024 x 1024 with one
# empty-rowed layer (all within the harnesses' limits); and for the header walk small files of
# every structure it follows: a PNG with compressed text and a profile, a GIF of three frames,
# a tiled TIFF and a BigTIFF of two pages, a progressive JPEG of four scans, an arithmetic-coded
# JPEG, an icon holding a PNG and an animation whose frames' data ends early.
use strict;
use warnings;
use Compress::Zlib;

my $seeds = @ARGV && $ARGV[0] eq '--seeds' ? shift @ARGV : '';
my $dir = shift @ARGV or die "usage: $0 [--seeds] OUTDIR\n";
mkdir $dir unless -d $dir;

sub put {
    my ($name, $bytes) = @_;
    open my $f, '>:raw', "$dir/$name" or die "$dir/$name: $!";
    print $f $bytes;
    close $f or die;
}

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

# A zlib stream of $mb megabytes of zero bytes at deflate's highest ratio (some 1 KB a megabyte),
# made without deflating them all: after a flush a megabyte of zeros deflates to the same bytes
# every time (its matches reach back into zeros alone), so one is deflated and repeated. Then a
# last empty block of fixed codes and the Adler-32 of the zeros.
sub deflate_zeros_repeated {
    my ($mb) = @_;
    my ($z) = deflateInit(-Level => 9);
    my $block = "\0" x 1048576;
    my @parts;
    for (1 .. 3) {
        my ($data) = $z->deflate($block);
        my ($flushed) = $z->flush(Z_SYNC_FLUSH);
        push @parts, $data . $flushed;
    }
    die "a flushed megabyte of zeros deflated twice differs" unless $parts[1] eq $parts[2];
    return $parts[0] . ($parts[1] x ($mb - 1)) . "\x03\x00" . pack('N', ($mb * 1048576 % 65521) << 16 | 1);
}

# ---- PNG ----

sub chunk {
    my ($type, $data) = @_;
    return pack('N', length $data) . $type . $data . pack('N', crc32($type . $data));
}

# A grey PNG of w x h at `depth` bits with the image data given, and the chunks given before it.
sub png_file {
    my ($w, $h, $depth, $idat, @chunks) = @_;
    return "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $w, $h, $depth, 0, 0, 0, 0)) . join('', @chunks)
        . chunk('IDAT', $idat) . chunk('IEND', '');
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
    return png_file($w, $h, 1, $idat);
}

# Only the header and a token of pixel data: decoders size their buffers from the header.
sub png_header_only { my ($w, $h) = @_; return png_file($w, $h, 1, compress("\0" x 64)) }

# A grey PNG of w x h at 8 bits whose rows are zero, with the chunks given before its image data.
sub png_with { my ($w, $h, @chunks) = @_; return png_file($w, $h, 8, compress("\0" x (($w + 1) * $h)), @chunks) }

# ---- BMP ----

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

# ---- JPEG ----

# One quantisation table of ones.
sub jpeg_dqt { return "\xFF\xDB" . pack('n', 67) . "\0" . ("\1" x 64) }

# A Huffman table of class 0 (DC) or 1 (AC) holding one code of one bit, for `symbol`.
sub jpeg_dht { my ($class, $symbol) = @_; return "\xFF\xC4" . pack('n', 20) . chr($class << 4) . pack('C16', 1, (0) x 15) . chr($symbol) }

# The frame header (SOF0 baseline, SOF2 progressive) of a grey image of w x h.
sub jpeg_grey_frame { my ($sof, $w, $h) = @_; return "\xFF" . chr($sof) . pack('nCnnC', 11, 8, $h, $w, 1) . pack('CCC', 1, 0x11, 0) }

# The header of a scan of the grey component over coefficients from..to.
sub jpeg_grey_scan { my ($from, $to) = @_; return "\xFF\xDA" . pack('nCCCCCC', 8, 1, 1, 0x00, $from, $to, 0) }

# A baseline grey JPEG of w x h with trivial tables and a scan of a few bytes; `between` goes
# between its quantisation table and its frame header.
sub jpeg_grey_baseline {
    my ($w, $h, $between) = @_;
    return "\xFF\xD8" . jpeg_dqt() . $between . jpeg_grey_frame(0xC0, $w, $h) . jpeg_dht(0, 0) . jpeg_dht(1, 0)
        . jpeg_grey_scan(0, 63) . ("\0" x 16) . "\xFF\xD9";
}

# A flat grey colour photo of w x h, YCbCr sampled 4:2:0, whose every block is zero: a single
# code of one bit for the DC difference 0 and one for the end of block, so each MCU of six
# blocks is 12 zero bits. Baseline, in one scan; or progressive, which holds the whole image
# while it decodes (the DC scan only: AC scans may be left out).
sub jpeg_photo {
    my ($w, $h, $progressive) = @_;
    my $mcus = int(($w + 15) / 16) * int(($h + 15) / 16);
    my $bytes = "\xFF\xD8" . jpeg_dqt()
        . ($progressive ? "\xFF\xC2" : "\xFF\xC0") . pack('nCnnC', 17, 8, $h, $w, 3)
        . pack('CCC', 1, 0x22, 0) . pack('CCC', 2, 0x11, 0) . pack('CCC', 3, 0x11, 0)
        . jpeg_dht(0, 0);
    if ($progressive) {
        $bytes .= "\xFF\xDA" . pack('nC', 12, 3) . pack('CC', 1, 0) . pack('CC', 2, 0) . pack('CC', 3, 0)
            . pack('CCC', 0, 0, 0) . ("\0" x int(($mcus * 6 + 7) / 8));
    } else {
        $bytes .= jpeg_dht(1, 0)
            . "\xFF\xDA" . pack('nC', 12, 3) . pack('CC', 1, 0) . pack('CC', 2, 0) . pack('CC', 3, 0)
            . pack('CCC', 0, 63, 0) . ("\0" x int(($mcus * 12 + 7) / 8));
    }
    return $bytes . "\xFF\xD9";
}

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

# ---- GIF ----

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

# ---- TIFF ----

# A TIFF with one directory at 8 and `data` after it, little-endian or big-endian. Entries are
# [tag, type, value] in the order given, each of one value stored inline (SHORT 3 and SSHORT 8
# in two bytes, LONG 4 and SLONG 9 in four); a value 'DATA' stands for the offset of the data.
sub tiff_ifd {
    my ($little, $data, @entries) = @_;
    my ($s, $l) = $little ? ('v', 'V') : ('n', 'N');
    my $at = 8 + 2 + 12 * @entries + 4;
    my $ifd = pack($s, scalar @entries);
    for my $e (@entries) {
        my ($tag, $type, $value) = @$e;
        $value = $at if $value eq 'DATA';
        $ifd .= pack("$s$s$l", $tag, $type, 1)
            . ($type == 3 || $type == 8 ? pack("$s$s", $value & 0xFFFF, 0) : pack($l, $value & 0xFFFFFFFF));
    }
    return ($little ? 'II' : 'MM') . pack("$s$l", 42, 8) . $ifd . pack($l, 0) . $data;
}

# Little-endian TIFF or BigTIFF pages of [width, height, tile side or 0], each directory
# followed by the next; the pixel data is not there.
sub tiff_pages {
    my ($big, @pages) = @_;
    my ($count, $entry, $value) = $big ? ('Q<', 20, 'Q<') : ('v', 12, 'V');
    my $bytes = $big ? 'II' . pack('vvvQ<', 43, 8, 0, 16) : 'II' . pack('vV', 42, 8);
    for my $i (0 .. $#pages) {
        my ($w, $h, $tile) = @{$pages[$i]};
        my @e = ([256, 4, $w], [257, 4, $h], [258, 3, 8], [277, 3, 1]);
        push @e, $tile ? ([322, 4, $tile], [323, 4, $tile]) : ([278, 4, 2]);
        my $next = $i < $#pages ? length($bytes) + ($big ? 8 : 2) + $entry * @e + ($big ? 8 : 4) : 0;
        $bytes .= pack($count, scalar @e);
        $bytes .= pack("vv$value$value", $_->[0], $_->[1], 1, $_->[2]) for @e;
        $bytes .= pack($value, $next);
    }
    return $bytes;
}

# ---- ICO ----

# An icon directory of the given entries ([width byte, height byte, bytes, offset], 32-bit
# images of one plane), the images to follow.
sub ico_directory {
    my @entries = @_;
    return pack('vvv', 0, 1, scalar @entries) . join('', map { pack('CCCCvvVV', $_->[0], $_->[1], 0, 0, 1, 32, $_->[2], $_->[3]) } @entries);
}

# ---- WebP ----

# A RIFF form of the chunks given, each [type, data], padded to even lengths.
sub webp_form {
    my $body = 'WEBP';
    for my $c (@_) {
        my ($type, $data) = @$c;
        $body .= $type . pack('V', length $data) . $data . (length($data) % 2 ? "\0" : '');
    }
    return 'RIFF' . pack('V', length $body) . $body;
}

# A lossless bitstream of one colour: every prefix code has a single symbol, so no pixel costs a
# bit.
sub vp8l_flat {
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
    return pack('b*', join '', @bits);
}

# Lossless WebP images of one colour.
sub webp_flat { my ($w, $h) = @_; return webp_form(['VP8L', vp8l_flat($w, $h)]) }

# A lossy key frame of w x h whose first partition is `first` zero bytes and whose token
# partition is `tokens` zero bytes: libwebp decodes macroblocks until the first partition ends.
sub vp8_short {
    my ($w, $h, $first, $tokens) = @_;
    my $tag = 0x10 | $first << 5;    # a key frame of profile 0, shown
    return pack('CCC', $tag & 0xFF, $tag >> 8 & 0xFF, $tag >> 16) . "\x9D\x01\x2A" . pack('vv', $w, $h)
        . ("\0" x $first) . ("\0" x $tokens);
}

# VP8X of the given flags and canvas.
sub vp8x { my ($flags, $w, $h) = @_; return ['VP8X', pack('CCCC', $flags, 0, 0, 0) . substr(pack('V', $w - 1), 0, 3) . substr(pack('V', $h - 1), 0, 3)] }

# An animation on a canvas of w x h whose frames are [left, top, bitstream chunk]: after VP8X
# (animation flag), ANIM (background, loop count), one ANMF each (offsets halved, the frame's
# size from its bitstream header, 100 ms, no blending).
sub webp_animation {
    my ($w, $h, @frames) = @_;
    my @chunks = (vp8x(0x02, $w, $h), ['ANIM', pack('Vv', 0, 0)]);
    for my $f (@frames) {
        my ($left, $top, $type, $data) = @$f;
        my ($fw, $fh);
        if ($type eq 'VP8L') {
            my $v = unpack('V', substr($data, 1, 4));
            ($fw, $fh) = (($v & 0x3FFF) + 1, ($v >> 14 & 0x3FFF) + 1);
        } else {
            ($fw, $fh) = (unpack('v', substr($data, 6, 2)) & 0x3FFF, unpack('v', substr($data, 8, 2)) & 0x3FFF);
        }
        my $sub = $type . pack('V', length $data) . $data . (length($data) % 2 ? "\0" : '');
        my $anmf = substr(pack('V', $left / 2), 0, 3) . substr(pack('V', $top / 2), 0, 3)
            . substr(pack('V', $fw - 1), 0, 3) . substr(pack('V', $fh - 1), 0, 3) . substr(pack('V', 100), 0, 3)
            . "\x02" . $sub;
        push @chunks, ['ANMF', $anmf];
    }
    return webp_form(@chunks);
}

# Canvases and images that no data covers: canvases of 15,000 x 15,000 and 5,000 x 5,000 (beyond
# what the data may leave uncovered, 24 megapixels, though a thumbnail could afford the latter)
# and of 4,000 x 4,000 (within it) around a frame of 1 x 1; lossless images of one colour in 30
# bytes of 6,000 x 6,000 (beyond) and 4,000 x 4,000 (within; 15,000 x 15,000 is webp-15000.webp);
# lossy images of 15,000 x 15,000 whose first partition is 64 bytes, alone and as an animation's
# whole first frame.
sub webp_uncovered {
    put('webp-anim-canvas-15000.webp', webp_animation(15000, 15000, [0, 0, 'VP8L', vp8l_flat(1, 1)]));
    put('webp-anim-canvas-5000.webp', webp_animation(5000, 5000, [0, 0, 'VP8L', vp8l_flat(1, 1)]));
    put('webp-anim-canvas-4000.webp', webp_animation(4000, 4000, [0, 0, 'VP8L', vp8l_flat(1, 1)]));
    put('webp-flat-6000.webp', webp_flat(6000, 6000));
    put('webp-flat-4000.webp', webp_flat(4000, 4000));
    put('webp-lossy-short-15000.webp', webp_form(['VP8 ', vp8_short(15000, 15000, 64, 64)]));
    put('webp-anim-lossy-short-15000.webp', webp_animation(15000, 15000, [0, 0, 'VP8 ', vp8_short(15000, 15000, 64, 64)]));
}

# ---- Photoshop and layered files ----

# One channel of `rows` empty PackBits rows: compression 1 and a table of zero lengths.
sub empty_channel { my ($rows) = @_; return pack('n', 1) . ("\0\0" x $rows) }

# A PSD with an RGB canvas (grey with `grey`), `records` layer records of the given bounds and
# channel count, and a raw merged image. With `bad_run` the last row of the last record's last
# channel holds one byte, a literal run of 6 bytes that are not there.
sub psd {
    my (%a) = @_;
    my ($top, $left, $bottom, $right) = @{$a{bounds}};
    my $rows = $bottom - $top;
    my $planes = $a{grey} ? 1 : 3;
    my $channel = empty_channel($rows);
    my $bad = $a{bad_run} ? substr($channel, 0, -2) . pack('n', 1) . "\x05" : $channel;
    my $record = sub {
        my ($last) = @_;
        my $r = pack('N4', map { $_ & 0xFFFFFFFF } $top, $left, $bottom, $right) . pack('n', $a{channels});
        for my $k (0 .. $a{channels} - 1) {
            my $length = $last && $k == $a{channels} - 1 ? length $bad : length $channel;
            $r .= pack('n N', (($k % 4) - 1) & 0xFFFF, $length);
        }
        # Blend key, opacity 255, no clipping, no flags; extra data: no mask, no blending
        # ranges, the name "h" padded to four bytes.
        return $r . '8BIMnorm' . pack('C4', 255, 0, 0, 0) . pack('N3', 12, 0, 0) . pack('C4', 1, ord 'h', 0, 0);
    };
    my $info = pack('n', $a{records}) . ($record->(0) x ($a{records} - 1)) . $record->(1)
             . ($channel x ($a{channels} * $a{records} - 1)) . $bad;
    # The merged image raw, or (for a large canvas) PackBits rows that are all empty, which the
    # reader refuses as too short for the canvas, so the layers are read leniently.
    my $merged = $a{empty_merged} ? pack('n', 1) . ("\0\0" x ($planes * $a{height}))
                                  : pack('n', 0) . ("\0" x ($planes * $a{width} * $a{height}));
    return '8BPS' . pack('n', 1) . ("\0" x 6) . pack('n N N n n', $planes, $a{height}, $a{width}, 8, $a{grey} ? 1 : 3)
         . pack('N', 0) . pack('N', 0) . pack('N N', length($info) + 4, length $info) . $info . $merged;
}

# A version 4 layered file of `layers` layers, each one run of the whole canvas.
sub layered {
    my ($w, $h, $layers) = @_;
    my $name = pack('v*', map { ord } split //, 'Layer') . ("\0" x (128 - 10));
    # Visible, opacity 255, Normal, no Background; every effect off (stroke thickness and
    # bloom spread 1, their smallest); then the run.
    my @words = (1, 255, 0, 0, (0) x 18, (0) x 18, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0);
    my $layer = $name . pack('V*', @words) . pack('V2', $w * $h, 0xFFFFFFFF);
    die 'layer header' unless length($layer) == 340 + 8;
    return 'VLL4' . pack('V6', $w, $h, 72, 16777216, $layers, 0) . ($layer x $layers);
}

# ---- Sizes beyond the limits, and within them beyond what a thumbnail affords ----

sub declared_sizes {
    put('png-1bit-32768.png', png(32768, 32768));
    put('png-1bit-40000.png', png(40000, 40000));
    put('png-1bit-70000x4.png', png(70000, 4));
    put('png-1bit-30000x8334.png', png(30000, 8334));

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
    put('jpeg-65500.jpg', jpeg_grey_baseline(65500, 65500, ''));

    # A flat grey colour photo of 12000 x 8000 (a stitched panorama's size): within the limits,
    # but decoded at full size dearer than all thumbnails together may be; a decoder that scales
    # while it decodes needs a small fraction of that.
    put('jpeg-12000x8000.jpg', jpeg_photo(12000, 8000, 0));
    put('jpeg-6000x4000.jpg', jpeg_photo(6000, 4000, 0));   # affordable whole, once or twice
    put('jpeg-progressive-12000x8000.jpg', jpeg_photo(12000, 8000, 1));

    # A GIF whose screen and only frame are 65535 x 65535; the frame's data is a clear code and
    # the end code.
    put('gif-65535.gif', 'GIF89a' . pack('vvCCC', 65535, 65535, 0x80, 0, 0) . "\0\0\0\xFF\xFF\xFF"
        . ',' . pack('vvvvC', 0, 0, 65535, 65535, 0) . "\x02\x02\x44\x01\x00" . ';');

    # 1-bit uncompressed TIFFs with one strip whose bytes are not all there, in both byte orders.
    for my $t ([1, 40000, 40000, 'tiff-le-40000.tif'], [0, 35000, 10, 'tiff-be-35000x10.tif']) {
        my ($little, $w, $h, $name) = @$t;
        put($name, tiff_ifd($little, "\0" x 4096, [256, 4, $w], [257, 4, $h], [258, 3, 1], [259, 3, 1], [262, 3, 1],
            [273, 4, 'DATA'], [277, 3, 1], [278, 4, $h], [279, 4, int(($w + 7) / 8) * $h]));
    }

    # An icon whose only entry (sides 0, meaning 256) holds a PNG of 40000 x 40000.
    my $inner = png_header_only(40000, 40000);
    put('ico-png-40000.ico', ico_directory([0, 0, length $inner, 22]) . $inner);

    # 16383 x 16383 is beyond the pixel limit; 15000 x 15000 is within it, but in 30 bytes no data
    # covers its pixels.
    put('webp-16383.webp', webp_flat(16383, 16383));
    put('webp-15000.webp', webp_flat(15000, 15000));
}

# ---- Files whose headers declare little and whose structure costs the decoders far more ----

sub costly_structures {
    # A first frame of 1 x 1, then three of 20,000 x 20,000, each beyond the pixel limit:
    # decoders that read every frame hold 1.2 GB of colour indexes (about 900 KB).
    put('gif-frames-20000.gif', gif_frames([1, 1], ([20000, 20000]) x 3));

    # A 1 x 1 RGBA image in one deflated tile of 16384 x 16384: the decoders allocate the whole
    # tile and inflate 1 GB into it (about 1 MB).
    my $tile = deflate_zeros(16384 * 16384 * 4);
    put('tiff-tile-16384.tif', tiff_ifd(1, $tile, [256, 4, 1], [257, 4, 1], [258, 3, 8], [259, 3, 8], [262, 3, 2],
        [277, 3, 4], [284, 3, 1], [322, 4, 16384], [323, 4, 16384], [324, 4, 'DATA'], [325, 4, length $tile],
        [338, 3, 2]));

    # An 8-bit grey image of 16,000 x 16,000 in one deflated strip (about 250 KB), whose width is
    # given twice (16,000 first, then 128), or as a signed LONG.
    my $strip = deflate_zeros(16000 * 16000);
    my @grey_strip = ([257, 4, 16000], [258, 3, 8], [259, 3, 8], [262, 3, 1], [273, 4, 'DATA'], [277, 3, 1],
                      [278, 4, 16000], [279, 4, length $strip]);
    put('tiff-width-twice.tif', tiff_ifd(1, $strip, [256, 4, 16000], [256, 4, 128], @grey_strip));
    put('tiff-width-slong.tif', tiff_ifd(1, $strip, [256, 9, 16000], @grey_strip));

    # A grey 1 x 1 PNG with 150 zTXt chunks that each inflate to 7.9 MB (about 1.1 MB), which
    # the decoders never see (they are handed its still image alone), and one with 8 of them, few
    # enough that the decoders are handed them all.
    my $text = "Comment\0\0" . deflate_zeros(7900000);
    put('png-ztxt-150.png', png_with(1, 1, (chunk('zTXt', $text)) x 150));
    put('png-ztxt-8.png', png_with(1, 1, (chunk('zTXt', $text)) x 8));

    # A progressive grey JPEG of 8000 x 8000 with 3000 scans: a DC scan of zero differences,
    # then the same AC scan over and over, each a few runs of end-of-band codes (EOB14, 32,767
    # blocks a code) over the million blocks. Decoders run every scan over the whole image
    # (about 320 KB).
    {
        my $blocks = 1000 * 1000;
        my @ac;
        for (my $left = $blocks; $left > 0; $left -= 32767) {
            my $run = $left < 32767 ? $left : 32767;
            push @ac, 0, map { ($run - 16384 >> $_) & 1 } reverse 0 .. 13;
        }
        my $ac = jpeg_grey_scan(1, 63) . jpeg_bits(@ac);
        put('jpeg-scans-3000.jpg', "\xFF\xD8" . jpeg_dqt() . jpeg_grey_frame(0xC2, 8000, 8000)
            . jpeg_dht(0, 0) . jpeg_dht(1, 0xE0) . jpeg_grey_scan(0, 0) . jpeg_bits((0) x $blocks)
            . ($ac x 2999) . "\xFF\xD9");
    }

    # A baseline grey JPEG of 16,000 x 16,000 with one stray byte between its quantisation table
    # and its frame header, which the decoders skip; its scan holds a few bytes.
    put('jpeg-stray-16000.jpg', jpeg_grey_baseline(16000, 16000, "\x00"));

    # An icon of 65,535 entries of 16 x 16 that all point to the same 32-bit bitmap (about 1 MB).
    {
        my $dib = pack('Vl<l<vvVVl<l<VV', 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0) . ("\0" x (16 * 16 * 4 + 64));
        my $n = 65535;
        put('ico-65535.ico', ico_directory(([16, 16, length $dib, 6 + 16 * $n]) x $n) . $dib);
    }
}

# ---- Data beyond what the image can need ----

# One empty deflate block of dynamic codes, not the last, in 96 bits (12 bytes, so that blocks
# repeat byte for byte): 257 length codes, of which the end of block alone has a code, one
# distance code of length 0, and 19 code length codes, of which three are used (the length 1,
# the length 0 and the run of zeros).
sub empty_dynamic_block {
    my $bits = '';
    my $put = sub { my ($v, $n) = @_; $bits .= join '', map { ($v >> $_) & 1 } 0 .. $n - 1 };
    my $code = sub { my ($c, $n) = @_; $bits .= join '', map { ($c >> $_) & 1 } reverse 0 .. $n - 1 };
    $put->(0, 1), $put->(2, 2);
    $put->(0, 5), $put->(0, 5), $put->(15, 4);
    my %length = (18 => 2, 1 => 1, 0 => 2);
    $put->($length{$_} // 0, 3) for 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15;
    # Codes: the length 1 is 0, the length 0 is 10, a run of zeros is 11.
    $code->(3, 2), $put->(127, 7);  # 138 zero lengths
    $code->(3, 2), $put->(107, 7);  # 118 more: no literal has a code
    $code->(0, 1);                  # the end of block: a code of one bit
    $code->(2, 2);                  # no distance code
    $code->(0, 1);                  # the end of this block
    die 'an empty block of ' . length($bits) . ' bits' unless length($bits) == 96;
    return pack('b*', $bits);
}

# A grey PNG of 16 x 16 whose one image data stream inflates to a gigabyte or more: the image's
# 272 bytes, then zeros the decoders inflate to their end (1, 4 and 10 MB of file); an icon
# holding the first; and PNGs of 16 x 16 with one zTXt of 1.6 and 3.6 million empty blocks of
# dynamic codes, which inflate to nothing but whose codes the decoders build block by block
# (19 and 43 MB).
sub data_beyond {
    for my $gb (1, 4, 10) {
        put("png-idat-beyond-${gb}g.png", png_file(16, 16, 8, deflate_zeros_repeated($gb * 1024)));
    }
    my $png = png_file(16, 16, 8, deflate_zeros_repeated(1024));
    put('ico-png-idat-beyond-1g.ico', ico_directory([16, 16, length $png, 22]) . $png);
    my $block = empty_dynamic_block();
    for my $n (1600000, 3600000) {
        my $text = "Comment\0\0\x78\x01" . ($block x $n) . "\x03\x00" . pack('N', 1);
        put("png-ztxt-empty-$n.png", png_with(16, 16, chunk('zTXt', $text)));
    }
}

# Grey PNGs of noise in high bytes (which fixed codes spend 9 bits on), deflated by zlib as the
# encoders that expand their image data most call it: fixed codes at memory level 1 (blocks of
# a hundred-odd bytes) over 900 x 200, and the same, then stored, flushed after every row of
# 1 x 4000 (each row a block of its own and an empty one). Real files, which keep opening.
sub encoder_extremes {
    srand(5);
    my $noise = sub { my ($w) = @_; "\0" . join('', map { chr(144 + int(rand(112))) } 1 .. $w) };
    my $deflate = sub {
        my ($w, $h, $level, $flush) = @_;
        my ($z) = deflateInit(-Level => $level, -Strategy => Z_FIXED, -MemLevel => 1);
        my $out = '';
        for (1 .. $h) {
            my ($part) = $z->deflate($noise->($w));
            $out .= $part;
            if ($flush) {
                my ($flushed) = $z->flush(Z_SYNC_FLUSH);
                $out .= $flushed;
            }
        }
        my ($end) = $z->flush();
        return $out . $end;
    };
    put('legit-zlib-fixed.png', png_file(900, 200, 8, $deflate->(900, 200, 1, 0)));
    put('legit-zlib-fixed-rows.png', png_file(1, 4000, 8, $deflate->(1, 4000, 1, 1)));
    put('legit-zlib-stored-rows.png', png_file(1, 4000, 8, $deflate->(1, 4000, 0, 1)));
}

# ---- PNG chunks and GIF records by the thousand ----

# A PNG whose chunks the decoders read one by one, and GIFs whose extensions and sub-blocks
# they keep one by one, each of a 1 x 1 image: private ancillary chunks of one byte, text
# chunks, empty image data chunks after the data; comment extensions of one byte before the
# frame, one extension of one-byte sub-blocks, and frames of 1 x 1 with ten comments each.
sub record_floods {
    put("png-private-$_.png", png_with(1, 1, (chunk('prVt', 'x')) x $_)) for 250, 8000, 100000;
    put("png-text-$_.png", png_with(1, 1, map { chunk('tEXt', "Key$_\0value") } 1 .. $_)) for 4000, 20000;
    {
        my $z = compress("\0\0");
        my $bytes = png_file(1, 1, 8, $z);
        substr($bytes, -12, 0) = chunk('IDAT', '') x 100000;   # before IEND
        put('png-idat-100000.png', $bytes);
    }
    my $screen = 'GIF89a' . pack('vvCCC', 1, 1, 0x80, 0, 0) . "\0\0\0\xFF\xFF\xFF";
    my $frame = "\x21\xF9\x04\x00\x0A\x00\x00\x00," . pack('vvvvC', 0, 0, 1, 1, 0) . "\x02\x02\x4C\x01\x00";
    my $comment = "\x21\xFE\x01x\x00";
    put("gif-comments-$_.gif", $screen . ($comment x $_) . $frame . ';') for 200000, 800000;
    put("gif-subblocks-$_.gif", $screen . "\x21\xFE" . ("\x01x" x $_) . "\0" . $frame . ';') for 500000, 2000000;
    put('gif-frames-4000-comments.gif', $screen . (($comment x 10) . $frame) x 4000 . ';');
}

# An animated PNG as the encoders of the format write one: IHDR, acTL, a tEXt naming the
# software, the first frame's fcTL before the image data (so that the default image, the one
# decoders without animation show, is frame 0), then an fcTL and an fdAT for each further frame,
# IEND. No program that writes the format is at hand, so it is written here; the test data
# script has ImageMagick read it back. RGB frames of w x h: tiles of 32 x 24 in ten shades of
# red and of green, with a white square of 40 pixels moving across them.
sub animated_png {
    my ($w, $h, $frames) = @_;
    my @rows = map {
        my $y = $_;
        pack('C*', map { (int($_ / 32) * 28 % 256, int($y / 24) * 25 % 256, 128) } 0 .. $w - 1)
    } 0 .. $h - 1;
    my $sequence = 0;
    my $out = "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $w, $h, 8, 2, 0, 0, 0))
        . chunk('acTL', pack('NN', $frames, 0)) . chunk('tEXt', "Software\0Velmora test data");
    for my $f (0 .. $frames - 1) {
        my ($x0, $y0) = ($f * 3 % ($w - 40), $f * 2 % ($h - 40));
        my $data = '';
        for my $y (0 .. $h - 1) {
            my $row = $rows[$y];
            substr($row, $x0 * 3, 120) = "\xFF" x 120 if $y >= $y0 && $y < $y0 + 40;
            $data .= "\0" . $row;
        }
        # 1/10 s a frame, no disposal, the frame drawn over what was there.
        $out .= chunk('fcTL', pack('NNNNNnnCC', $sequence++, $w, $h, 0, 0, 1, 10, 0, 0));
        $out .= $f == 0 ? chunk('IDAT', compress($data, 9)) : chunk('fdAT', pack('N', $sequence++) . compress($data, 9));
    }
    return $out . chunk('IEND', '');
}

# An RGB display profile of 393 KB (a header, a description, the white point and primaries,
# and three tone curves of 65,536 entries each), such as a calibrated monitor's, which
# exiftool puts into a real PNG.
sub display_profile {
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
# Files that break the walk's rules for them, and the scan scripts for the real ones.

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

sub entry_records {
    # One private tag of 0x3FFFFFFF LONGs, 4 GB that the file does not hold.
    put('tiff-long-count.tif', tiff_entries('', [65000, 4, 0x3FFFFFFF, 8]));
    # 100 private LONGs whose counts times 4 wrap 32 bits to a few bytes.
    put('tiff-wrap-100.tif', tiff_entries('', map { [65000 + $_, 4, 0x40000001 + $_, 8] } 0 .. 99));
    # 4000 private tags of 500 KB that all point to one block: 2 GB of values in 548 KB.
    put('tiff-shared-4000.tif', tiff_entries("\0" x 512000, map { [40000 + $_, 7, 512000, -1] } 0 .. 3999));
    put('jpeg-short-15000.jpg', jpeg_short(0xC0, 3, 0, 63, 0, ''));
    put('jpeg-short-progressive-15000.jpg', jpeg_short(0xC2, 3, 0, 0, 1, ''));
    put('jpeg-short-cmyk-15000.jpg', jpeg_short(0xC0, 4, 0, 63, 0,
        "\xFF\xEE" . pack('n', 14) . 'Adobe' . pack('nnnC', 100, 0, 0, 0)));
    put('bmp-rle8-eob-15000.bmp', bmp(8, 1, "\0\1"));
    put('bmp-rle4-eob-15000.bmp', bmp(4, 2, "\0\1"));
    put('bmp-cut-15000.bmp', bmp(24, 0, "\0" x 1024));
    put("scans-$_.txt", scan_script($_)) for 33, 40, 64;
}

# ---- GIF frames whose image data ends early ----

# An animation of `frames` frames of w x h over a palette of four colours, each frame's image
# data two bytes: a clear code and four pixels, with no end code.
sub gif_short_frames {
    my ($w, $h, $frames) = @_;
    my $bytes = 'GIF89a' . pack('vvCCC', $w, $h, 0x81, 0, 0) . "\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF"
        . "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00";
    for (1 .. $frames) {
        $bytes .= "\x21\xF9\x04\x04\x04\x00\x00\x00" . ',' . pack('vvvvC', 0, 0, $w, $h, 0) . "\x02\x02\x4C\x12\x00";
    }
    return $bytes . ';';
}

# Damaged but cheap: animations of 480 x 270 and 640 x 480. Damaged and costly: one frame of
# 15,000 x 15,000.
sub short_frames {
    put('gif-short-480x270-300.gif', gif_short_frames(480, 270, 300));
    put('gif-short-640x480-1000.gif', gif_short_frames(640, 480, 1000));
    put('gif-short-15000.gif', gif_short_frames(15000, 15000, 1));
}

# ---- Pixels no data covers, and data its pixels cannot need ----

# GIF image data at a minimum code size of 8 (codes of 9 bits throughout): some `clears` clear
# codes (a multiple of 8, which fill whole bytes), then a frame of `pixels` pixels stored a code
# each as an uncompressed encoder stores them (a clear code first and after every 254 codes, so
# that the table never widens the codes), then some `after` clear codes and the end code, in
# sub-blocks.
sub gif_stored {
    my ($clears, $pixels, $after) = @_;
    my $bits = '';
    my $code = sub { $bits .= substr(unpack('b*', pack('v', $_[0])), 0, 9) };
    $code->(256) for 1 .. 8;
    my $eight = pack('b*', $bits);
    $bits = '';
    my $data = $eight x int($clears / 8);
    for my $i (0 .. $pixels - 1) {
        $code->(256) if $i % 254 == 0;
        $code->($i & 1);
    }
    if ($after) {
        $code->(256) while length($bits) % 8;
        $data .= pack('b*', $bits) . $eight x int($after / 8);
        $bits = '';
    }
    $code->(257);
    $data .= pack('b*', $bits);
    my $blocks = '';
    for (my $i = 0; $i < length $data; $i += 255) {
        my $b = substr($data, $i, 255);
        $blocks .= chr(length $b) . $b;
    }
    return "\x08" . $blocks . "\0";
}

sub gif_screen {
    my ($w, $h, $frame) = @_;
    return 'GIF89a' . pack('vvCCC', $w, $h, 0xF7, 0, 0) . ("\0\0\0\xFF\xFF\xFF" x 128) . $frame . ';';
}

# A GIF of one 16 x 16 frame whose data starts with 10 MB of clear codes (9.3 million), data its
# frame cannot need, which the decoders spend seconds on; the same clear codes after the frame's
# pixels, which cost them little; a 35-byte GIF whose screen of 30,000 x 8,333 lies around a
# 1 x 1 frame; and a TIFF of 16 x 16 RGB pixels in one deflated tile of 5,792 x 5,792.
sub uncovered {
    my $clears = int(10 * 1048576 * 8 / 9);
    my $frame = ',' . pack('vvvvC', 0, 0, 16, 16, 0);
    put('gif-clear-10m.gif', gif_screen(16, 16, $frame . gif_stored($clears, 256, 0)));
    put('gif-clear-10m-after.gif', gif_screen(16, 16, $frame . gif_stored(0, 256, $clears)));
    # Two colours; the data is a clear code, a pixel and the end code at 3 bits.
    put('gif-screen-30000x8333.gif', 'GIF89a' . pack('vvCCC', 30000, 8333, 0x80, 0, 0) . "\0" x 6
        . ',' . pack('vvvvC', 0, 0, 1, 1, 0) . "\x02\x02\x44\x01\x00;");
    my $tile = deflate_zeros(5792 * 5792 * 3);
    put('tiff-tile-5792.tif', tiff_ifd(1, $tile, [256, 4, 16], [257, 4, 16], [258, 3, 8], [259, 3, 8], [262, 3, 2],
        [277, 3, 3], [284, 3, 1], [322, 4, 5792], [323, 4, 5792], [324, 4, 'DATA'], [325, 4, length $tile]));
}

# ---- The readers' own: layered and Photoshop files that declare far more than they hold ----

sub reader_files {
    # A 64 x 64 RGB canvas with one layer record of 60,000 x 6,666 pixels and 24 PackBits
    # channels whose rows are all empty (about 320 KB), and the same with 40 such records
    # (about 12.8 MB).
    put('psd-record.psd', psd(width => 64, height => 64, bounds => [0, 0, 6666, 60000],
                              channels => 24, records => 1));
    put('psd-records-40.psd', psd(width => 64, height => 64, bounds => [0, 0, 6666, 60000],
                                  channels => 24, records => 40));
    # A canvas of 30000 x 29 with 400 records of the whole canvas, each of 24 PackBits channels
    # whose rows are all 0 bytes long, and a merged image of such rows (652 KB): 400 layers of
    # 24 planes of 870,000 pixels without data; in grey; and with one bad run in the last
    # channel, which fails a read that has built everything before it.
    my %layers400 = (width => 30000, height => 29, bounds => [0, 0, 29, 30000], channels => 24, records => 400,
                     empty_merged => 1);
    put('psd-layers-400-empty.psd', psd(%layers400));
    put('psd-layers-400-empty-grey.psd', psd(%layers400, grey => 1));
    put('psd-layers-400-bad-run.psd', psd(%layers400, bad_run => 1));
    # The same canvas with 400 records of one pixel each (of 4 planes): 400 layers, each a
    # canvas of 30000 x 29 however small its bounds.
    put('psd-layers-400-dots.psd', psd(%layers400, bounds => [0, 0, 1, 1], channels => 4));
    # "VLL4", 1000 x 1000 pixels, 1000 layers of one run each: 4 GB of layers declared in 348 KB.
    put('layered-4gb.vly', layered(1000, 1000, 1000));
}

sub header_walk_seeds {
    my $text = "Comment\0\0" . compress('velmora ' x 64);
    my $xmp = "XML:com.adobe.xmp\0\1\0en\0\0" . compress('<x:xmpmeta/>' x 16);
    my $profile = "ICC\0\0" . compress("\0" x 560);
    my $png = png_with(4, 4, chunk('iCCP', $profile), chunk('zTXt', $text), chunk('iTXt', $xmp));
    put('header-chunks.png', $png);
    my $frame = sub { my ($w, $h) = @_; "\x21\xF9\x04\x00\x0A\x00\x00\x00," . pack('vvvvC', 0, 0, $w, $h, 0) . "\x02\x02\x4C\x01\x00" };
    put('header-frames.gif', 'GIF89a' . pack('vvCCC', 8, 8, 0x80, 0, 0) . "\0\0\0\xFF\xFF\xFF"
        . $frame->(8, 8) . $frame->(4, 6) . $frame->(9, 2) . ';');
    put('header-tiles.tif', tiff_pages(0, [20, 10, 16], [8, 8, 0]));
    put('header-pages.tif', tiff_pages(1, [30, 20, 0], [40, 12, 16]));
    my $scan = sub { my ($from, $to) = @_; jpeg_grey_scan($from, $to) . "\x00\xFF\x00\xFF\xD0\x00" };
    put('header-scans.jpg', "\xFF\xD8" . jpeg_dqt() . jpeg_grey_frame(0xC2, 16, 16)
        . $scan->(0, 0) . $scan->(1, 5) . "\x55" . $scan->(6, 63) . $scan->(1, 63) . "\xFF\xD9");
    put('header-icon.ico', ico_directory([4, 4, length $png, 22]) . $png);
    put('header-arithmetic.jpg', "\xFF\xD8" . jpeg_dqt() . jpeg_grey_frame(0xC9, 64, 48) . $scan->(0, 63) . "\xFF\xD9");
    put('header-short.gif', gif_short_frames(40, 30, 2));
    # WebP: a lossy image with an alpha chunk, a profile and EXIF after VP8X, and an animation of
    # two frames, the first of them offset on its canvas.
    put('header-alpha.webp', webp_form(vp8x(0x38, 16, 16), ['ICCP', "\0" x 12], ['ALPH', "\0" . ("\x80" x 256)],
                                       ['VP8 ', vp8_short(16, 16, 8, 8)], ['EXIF', 'II*' . "\0" x 5]));
    put('header-animation.webp', webp_animation(40, 30, [10, 6, 'VP8L', vp8l_flat(8, 4)],
                                                [0, 0, 'VP8 ', vp8_short(40, 30, 8, 8)]));
}

if ($seeds) {
    put('psd-record-seed.psd', psd(width => 64, height => 64, bounds => [0, 0, 6666, 60000],
                                   channels => 4, records => 1));
    put('psd-canvas-seed.psd', psd(width => 1024, height => 1024, bounds => [-10, -10, 1034, 1034],
                                   channels => 4, records => 1, empty_merged => 1));
    put('layered-seed.vly', layered(1000, 1000, 200));
    header_walk_seeds();
} else {
    declared_sizes();
    costly_structures();
    record_floods();
    data_beyond();
    encoder_extremes();
    entry_records();
    short_frames();
    webp_uncovered();
    uncovered();
    display_profile();
    reader_files();
    put('legit-apng-320x240-100.png', animated_png(320, 240, 100));
}
