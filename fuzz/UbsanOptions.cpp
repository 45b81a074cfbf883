// Undefined behaviour ends a run of any fuzz target, however it is started. Only signed
// overflow is built recoverable, so that scripts/fuzz.sh can suppress the framework's
// harmless reports by function (fuzz/ubsan.supp); every other check aborts at once.
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
