/* Prints what libsndfile reads of a WAV or RF64 file's broadcast extension
 * and cue points, one "name=value" line each, so a test can compare the text
 * exactly. Bytes outside printable ASCII are written as \r, \n or \xNN.
 * Usage: sf-bwf-info FILE. Exit 1 when libsndfile cannot open the file. */
#include <sndfile.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Opens the file named by the argument and asks libsndfile first for its broadcast extension and
   then for its cue points, printing the answers to stdout in a fixed order. Text fields pass
   through print_text and binary ones through print_bytes, which keep each value on a single line.
   A file without either kind of data still gives exit code 0, with broadcast=none or cue_count=0
   in the output. Messages about a wrong argument count or a failed open go to stderr, with exit
   codes 2 and 1. */
static void print_text(const char *name, const char *text, size_t room) {
    size_t i;
    printf("%s=", name);
    /* The fields have a fixed width, and a text that fills its field has no terminating zero: the
       ten characters of 2024-05-01 take up all of origination_date. The loop therefore ends at
       room as well as at a zero. */
    for (i = 0; i < room && text[i] != 0; i++) {
        /* Where char is signed, the byte 0xE9 would reach printf as a negative int and print as
           FFFFFFE9 instead of E9. */
        unsigned char c = (unsigned char)text[i];
        if (c == '\r')
            fputs("\\r", stdout);
        else if (c == '\n')
            fputs("\\n", stdout);
        else if (c == '\\')
            fputs("\\\\", stdout);
        else if (c < 0x20 || c >= 0x7F)
            printf("\\x%02X", c);
        else
            putchar(c);
    }
    putchar('\n');
}

/* Looks through the bytes once to see whether they are all zero, then prints either a short
   summary with the count or two hex digits for each byte. */
static void print_bytes(const char *name, const char *bytes, size_t count) {
    size_t i, zero = 1;
    for (i = 0; i < count; i++) {
        if (bytes[i] != 0)
            zero = 0;
    }
    if (zero) {
        printf("%s=%u zero bytes\n", name, (unsigned)count);
        return;
    }
    printf("%s=", name);
    for (i = 0; i < count; i++)
        printf("%02X", (unsigned char)bytes[i]);
    putchar('\n');
}

int main(int argc, char **argv) {
    SF_INFO info;
    SF_BROADCAST_INFO bext;
    SNDFILE *file;
    uint32_t count = 0, i;

    if (argc != 2) {
        fprintf(stderr, "usage: sf-bwf-info FILE\n");
        return 2;
    }
    /* libsndfile wants the format field to be zero when it opens a file for reading. */
    memset(&info, 0, sizeof(info));
    file = sf_open(argv[1], SFM_READ, &info);
    if (file == NULL) {
        /* There is no handle after a failed open, so NULL asks for the library's own last error. */
        fprintf(stderr, "sf-bwf-info: %s: %s\n", argv[1], sf_strerror(NULL));
        return 1;
    }
    printf("frames=%lld\n", (long long)info.frames);
    printf("samplerate=%d\n", info.samplerate);
    printf("channels=%d\n", info.channels);
    printf("format=0x%08X\n", (unsigned)info.format);

    memset(&bext, 0, sizeof(bext));
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof(bext)) == SF_TRUE) {
        /* The high half is widened before the shift, as shifting a 32-bit value by 32 is
           undefined. A high half of 1 and a low half of 3653880704 give 7948848000 samples. */
        unsigned long long ref =
            ((unsigned long long)bext.time_reference_high << 32) | bext.time_reference_low;
        print_text("description", bext.description, sizeof(bext.description));
        print_text("originator", bext.originator, sizeof(bext.originator));
        print_text("originator_reference", bext.originator_reference,
                   sizeof(bext.originator_reference));
        print_text("origination_date", bext.origination_date, sizeof(bext.origination_date));
        print_text("origination_time", bext.origination_time, sizeof(bext.origination_time));
        printf("time_reference=%llu\n", ref);
        printf("version=%d\n", bext.version);
        print_bytes("umid", bext.umid, sizeof(bext.umid));
        printf("loudness_value=%d\n", bext.loudness_value);
        printf("loudness_range=%d\n", bext.loudness_range);
        printf("max_true_peak_level=%d\n", bext.max_true_peak_level);
        printf("max_momentary_loudness=%d\n", bext.max_momentary_loudness);
        printf("max_shortterm_loudness=%d\n", bext.max_shortterm_loudness);
        print_bytes("reserved", bext.reserved, sizeof(bext.reserved));
        printf("coding_history_size=%u\n", (unsigned)bext.coding_history_size);
        /* The recorded size may exceed the array in this struct, so the smaller of the two limits
           the read; a longer history is printed only as far as the array goes. */
        print_text("coding_history", bext.coding_history,
                   bext.coding_history_size < sizeof(bext.coding_history)
                       ? bext.coding_history_size
                       : sizeof(bext.coding_history));
    } else {
        printf("broadcast=none\n");
    }

    /* A failed query counts as no cue points, so the cue_count line is printed either way. */
    if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof(count)) != SF_TRUE)
        count = 0;
    printf("cue_count=%u\n", (unsigned)count);
    if (count > 0) {
        /* Space for the leading count and exactly as many points as were reported, since SF_CUES
           itself is declared with a fixed number of them. */
        size_t size = sizeof(uint32_t) + count * sizeof(SF_CUE_POINT);
        SF_CUES *cues = (SF_CUES *)calloc(1, size);
        if (cues != NULL && sf_command(file, SFC_GET_CUE, cues, (int)size) == SF_TRUE) {
            for (i = 0; i < cues->cue_count; i++) {
                const SF_CUE_POINT *p = &cues->cue_points[i];
                char name[32];
                char fcc[5];
                /* The chunk code is four characters packed into an integer without a terminator;
                   copying them in memory order and adding a zero makes them fit for %s. */
                memcpy(fcc, &p->fcc_chunk, 4);
                fcc[4] = 0;
                printf("cue%u: indx=%d position=%u fcc_chunk=%s chunk_start=%d block_start=%d "
                       "sample_offset=%u\n",
                       (unsigned)i, p->indx, p->position, fcc, p->chunk_start, p->block_start,
                       p->sample_offset);
                snprintf(name, sizeof(name), "cue%u_name", (unsigned)i);
                print_text(name, p->name, sizeof(p->name));
            }
        } else {
            printf("cue=unreadable\n");
        }
        /* After a failed calloc this frees NULL, which does nothing. */
        free(cues);
    }
    sf_close(file);
    return 0;
}
