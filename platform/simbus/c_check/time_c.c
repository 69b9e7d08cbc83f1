/* The clock interface compiles as C and links against the shared library alone. */
#include "platform/simbus/simbus_time.h"

#include <stdio.h>

int main(void) {
    const uint64_t t0 = simbus_time_now_us();
    simbus_time_sleep_us(100);
    if (simbus_time_now_us() < t0 + 100 || simbus_time_scale() != 1.0 || simbus_time_real_ns(5) != 5000) {
        printf("simbus time interface: unexpected reading\n");
        return 1;
    }
    simbus_time_set_scale(50.0);
    simbus_time_set_scale(-1.0);
    if (simbus_time_scale() != 50.0 || simbus_time_real_ns(1000) != 20000) {
        printf("simbus time interface: scale not applied\n");
        return 1;
    }
    return 0;
}
