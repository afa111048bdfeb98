/* The least a program can cost: start, and exit. */
int main(void)
{
    return 0;
}
