/* A shared object that runs code at load: what the load-code check must
 * refuse. */
static int loaded;

__attribute__((constructor)) static void at_load(void) { loaded = 1; }

int load_code_fixture_loaded(void) { return loaded; }
