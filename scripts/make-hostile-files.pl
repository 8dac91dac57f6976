#!/usr/bin/env perl
# Writes small files that declare far more than they hold, for timing the readers and seeding
# the fuzz targets. Nothing here is kept in the repository: the pixels compress to nothing.
#
#   scripts/make-hostile-files.pl OUTDIR          the full-size files
#   scripts/make-hostile-files.pl --seeds OUTDIR  small variants for the fuzz corpus
#
# Full size:
#   psd-record.psd      a 64 x 64 RGB canvas with one layer record of 60,000 x 6,666 pixels and
#                       24 PackBits channels whose rows are all empty (about 320 KB)
#   psd-records-40.psd  the same with 40 such records (about 12.8 MB)
#   layered-4gb.vly     "VLL4", 1000 x 1000 pixels, 1000 layers of one run each: 4 GB of
#                       layers declared in 348 KB
# Seeds: the PSD record with 4 channels, a layered file of 200 such layers, and a PSD whose
# canvas is 1024 x 1024 with one empty-rowed layer (all within the harnesses' limits); and for
# the header walk small files of every structure it follows: a PNG with compressed text and a
# profile, a GIF of three frames, a tiled TIFF and a BigTIFF of two pages, a progressive JPEG
# of four scans and an icon holding a PNG.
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

# One channel of `rows` empty PackBits rows: compression 1 and a table of zero lengths.
sub empty_channel { my ($rows) = @_; return pack('n', 1) . ("\0\0" x $rows) }

# A PSD with an RGB canvas, `records` layer records of the given bounds and channel count,
# and a raw merged image.
sub psd {
    my (%a) = @_;
    my ($top, $left, $bottom, $right) = @{$a{bounds}};
    my $rows = $bottom - $top;
    my $channel = empty_channel($rows);
    my $record = pack('N4', map { $_ & 0xFFFFFFFF } $top, $left, $bottom, $right) . pack('n', $a{channels});
    $record .= pack('n N', (($_ % 4) - 1) & 0xFFFF, length $channel) for 0 .. $a{channels} - 1;
    # Blend key, opacity 255, no clipping, no flags; extra data: no mask, no blending ranges,
    # the name "h" padded to four bytes.
    $record .= '8BIMnorm' . pack('C4', 255, 0, 0, 0) . pack('N3', 12, 0, 0) . pack('C4', 1, ord 'h', 0, 0);
    my $info = pack('n', $a{records}) . ($record x $a{records}) . ($channel x ($a{channels} * $a{records}));
    # The merged image raw, or (for a large canvas) PackBits rows that are all empty, which the
    # reader refuses as too short for the canvas, so the layers are read leniently.
    my $merged = $a{empty_merged} ? pack('n', 1) . ("\0\0" x (3 * $a{height}))
                                  : pack('n', 0) . ("\0" x (3 * $a{width} * $a{height}));
    return '8BPS' . pack('n', 1) . ("\0" x 6) . pack('n N N n n', 3, $a{height}, $a{width}, 8, 3)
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

sub chunk { my ($type, $data) = @_; return pack('N', length $data) . $type . $data . pack('N', crc32($type . $data)) }

# A grey PNG of w x h whose rows are zero, with the chunks given before its image data.
sub png_with {
    my ($w, $h, @chunks) = @_;
    return "\x89PNG\r\n\x1a\n" . chunk('IHDR', pack('NNCCCCC', $w, $h, 8, 0, 0, 0, 0)) . join('', @chunks)
        . chunk('IDAT', compress("\0" x (($w + 1) * $h))) . chunk('IEND', '');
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
    my $scan = sub { my ($from, $to) = @_; "\xFF\xDA" . pack('nCCCCCC', 8, 1, 1, 0, $from, $to, 0) . "\x00\xFF\x00\xFF\xD0\x00" };
    put('header-scans.jpg', "\xFF\xD8\xFF\xDB" . pack('n', 67) . "\0" . ("\1" x 64)
        . "\xFF\xC2" . pack('nCnnC', 11, 8, 16, 16, 1) . pack('CCC', 1, 0x11, 0)
        . $scan->(0, 0) . $scan->(1, 5) . "\x55" . $scan->(6, 63) . $scan->(1, 63) . "\xFF\xD9");
    put('header-icon.ico', pack('vvv', 0, 1, 1) . pack('CCCCvvVV', 4, 4, 0, 0, 1, 32, length $png, 22) . $png);
}

if ($seeds) {
    put('psd-record-seed.psd', psd(width => 64, height => 64, bounds => [0, 0, 6666, 60000],
                                   channels => 4, records => 1));
    put('psd-canvas-seed.psd', psd(width => 1024, height => 1024, bounds => [-10, -10, 1034, 1034],
                                   channels => 4, records => 1, empty_merged => 1));
    put('layered-seed.vly', layered(1000, 1000, 200));
    header_walk_seeds();
} else {
    put('psd-record.psd', psd(width => 64, height => 64, bounds => [0, 0, 6666, 60000],
                              channels => 24, records => 1));
    put('psd-records-40.psd', psd(width => 64, height => 64, bounds => [0, 0, 6666, 60000],
                                  channels => 24, records => 40));
    put('layered-4gb.vly', layered(1000, 1000, 1000));
}
