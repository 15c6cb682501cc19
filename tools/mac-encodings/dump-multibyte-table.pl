#!/usr/bin/perl
# Prints what perl's Encode, which carries Apple's published mapping tables, gives every byte and every pair of a
# lead byte 0x80-0xFF and any trail of one Mac multi-byte encoding: "XX<TAB>CHARS" for a byte, "XXYY<TAB>CHARS" for
# a pair, CHARS the code points joined by "+" or "-" where the bytes convert to nothing whole (a byte or pair left
# unmapped, or a lead byte without its trail). The tests run it as their judge; the table generator reads it.
use strict;
use warnings;
use Encode ();

my $name = shift or die "usage: $0 MacJapanese|MacChineseTrad|MacChineseSimp|MacKorean\n";
my $encoding = Encode::find_encoding($name) or die "perl's Encode has no $name\n";

sub converted {
    my ($bytes) = @_;
    my $text = eval { $encoding->decode($bytes, Encode::FB_CROAK) };
    # Encode leaves what it could not convert in $bytes: a lead byte waiting for its trail.
    return '-' if !defined $text || length($bytes) > 0;
    return join('+', map { sprintf('%04X', ord) } split(//, $text));
}

for my $byte (0 .. 255) { printf("%02X\t%s\n", $byte, converted(chr($byte))); }
for my $lead (0x80 .. 0xFF) {
    for my $trail (0 .. 255) { printf("%02X%02X\t%s\n", $lead, $trail, converted(chr($lead) . chr($trail))); }
}
