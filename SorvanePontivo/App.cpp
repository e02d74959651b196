// Placeholder so the application library is never empty.
namespace pontivo::app { int bereit() { return 1; } }
