#!/bin/bash
#SBATCH --array=1-32 --cpus-per-task=4
zolt-match --league-file teams.txt --arena big --arena mid -n 10000 \
    -j "$SLURM_CPUS_PER_TASK" --shard "$SLURM_ARRAY_TASK_ID/32" --csv "shard-$SLURM_ARRAY_TASK_ID.csv"
