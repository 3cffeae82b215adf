// 64-bit unsigned division, which 32-bit x86 has no instruction for; the
// compiler's own helper would bring its unwind tables along. The
// schoolbook loop: only a file length divided by its record size uses it.
extern "C" {

__attribute__((optimize("no-tree-loop-distribute-patterns"), used)) unsigned long long __udivdi3(
    unsigned long long n, unsigned long long d) {
    unsigned long long quotient = 0, remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        remainder = (remainder << 1) | ((n >> bit) & 1);
        if (remainder >= d) {
            remainder -= d;
            quotient |= 1ull << bit;
        }
    }
    return quotient;
}
}
