/* A C program for the Lynx, built with Debian's sdcc (build.sh) and run
   with one vorn command (README). It prints through putchar (crt0.s) and
   ends vorn with its own status: 0 when its sums come out right. */
#include <stdio.h>

static unsigned fibonacci(unsigned char n)
{
    unsigned a = 0, b = 1;
    while (n-- > 0) {
        unsigned next = a + b;
        a = b;
        b = next;
    }
    return a;
}

static unsigned long squares(unsigned char n)
{
    unsigned long sum = 0;
    unsigned char i;
    for (i = 1; i <= n; i++)
        sum += (unsigned)i * i;
    return sum;
}

int main(void)
{
    unsigned char i;
    int failures = 0;

    printf("hello from the Lynx\n");
    for (i = 0; i <= 10; i++)
        printf("fib(%u) = %u\n", i, fibonacci(i));
    printf("squares to 20: %lu\n", squares(20));
    if (fibonacci(24) != 46368u)
        failures++;
    if (squares(20) != 2870ul)
        failures++;
    printf(failures == 0 ? "all correct\n" : "%d wrong\n", failures);
    return failures;
}
