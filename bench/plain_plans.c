/* The plain way to compute many plans, as a yardstick for --csv: seven
 * figures a line read with strtod, the plan in long double with expl, twelve
 * numbers written with printf("%.17g"). No guards, no exact decimal forms. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        double v[7];
        char *p = line;
        int n = 0;
        for (; n < 7; ++n) {
            char *end;
            v[n] = strtod(p, &end);
            if (end == p) break;
            p = *end == ',' ? end + 1 : end;
        }
        if (n != 7) continue;
        long double i = v[0] / 100.0L, f = v[1] / 100.0L, d = v[2] / 100.0L;
        long double L = v[3], A = v[4], T1 = v[5], T2 = v[6];
        double gI1 = expl(i * T1), gD1 = expl(d * T1), gF1 = expl(f * T1), gF2 = expl(f * T2), gI2 = expl(i * T2);
        double S = v[1] == v[0] ? (double)(A * gF1 * T2) : (double)((1 - (long double)gF2 / gI2) / (i - f) * A * gF1);
        double G = (double)(L * gI1);
        double K = v[2] == v[0] ? (double)(expl(-(i + d) * T1 / 2) / T1) : (double)((i - d) / ((long double)gI1 - gD1));
        double P0 = (double)(((long double)S - G) * K);
        printf("%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", v[0], v[1], v[2], v[3],
               v[4], v[5], v[6], (double)(P0 / 12.0L), (double)(P0 * (long double)gD1 / 12.0L),
               (double)(P0 / (long double)K + G), (double)(A * gF1), (double)(A * gF1 * gF2));
    }
    return 0;
}
