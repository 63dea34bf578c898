// vexplot: the host application.
int main() { return 0; }
