#!/usr/bin/perl
# Any item it cannot read ends it with a message and a non-zero status, so
# that a check built on it fails instead of comparing nothing.
# Prints what a program must give back to a Linux console, read by ioctl
# from the console device given (default /dev/tty1), one item a line:
#   palette HEX          the 16 colours (GIO_CMAP), 8-bit red, green, blue
#   modes KB META KD     keyboard mode, meta mode, text or graphics mode
#   font W H COUNT HEX   the glyphs (KDFONTOP get), 32 scan lines a glyph,
#                        each as many bytes as the width W takes
#   unimap HEX           the Unicode map (GIO_UNIMAP), pairs of unicode, glyph
use strict;
use warnings;

my $device = shift // '/dev/tty1';
open(my $tty, '<', $device) or die "$device: $!";

sub number_of {
    my ($request) = @_;
    my $value = pack('L', 0);
    ioctl($tty, $request, $value) or return -1;
    return unpack('L', $value) & 0xff;
}

my $palette = "\0" x 48;
ioctl($tty, 0x4B70, $palette) or die "GIO_CMAP: $!";
print 'palette ', unpack('H*', substr($palette, 0, 48)), "\n";
my $kd = pack('L', 0);
ioctl($tty, 0x4B3B, $kd) or die "KDGETMODE: $!";
printf "modes %d %d %d\n", number_of(0x4B44), number_of(0x4B62), unpack('L', $kd);

# struct console_font_op: op, flags, width, height, charcount, data pointer;
# room for the largest font the console holds, 512 glyphs of 32 by 32 pixels.
my $glyphs = "\0" x (512 * 32 * 4);
my $op = pack('LLLLLx4Q', 1, 0, 32, 32, 512, unpack('Q', pack('p', $glyphs)));
ioctl($tty, 0x4B72, $op) or die "KDFONTOP get: $!";
my (undef, undef, $width, $height, $count) = unpack('LLLLL', $op);
die "KDFONTOP get: no font ($width x $height, $count glyphs)\n" unless $width && $height && $count;
my $stride = int(($width + 7) / 8) * 32;
print "font $width $height $count ", unpack('H*', substr($glyphs, 0, $count * $stride)), "\n";

# struct unimapdesc: entry count, entries pointer; asked again with room.
my $room  = 65535;
my $pairs = "\0" x ($room * 4);
my $desc  = pack('Sx6Q', $room, unpack('Q', pack('p', $pairs)));
ioctl($tty, 0x4B66, $desc) or die "GIO_UNIMAP: $!";
my $entries = unpack('S', $desc);
die "GIO_UNIMAP: an empty map\n" unless $entries;
print 'unimap ', unpack('H*', substr($pairs, 0, $entries * 4)), "\n";
