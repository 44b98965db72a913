# Shared by scripts/test: step NAME COMMAND... runs one step of a long job, prints its name
# before and its time after, and keeps the time for the table that step_summary prints (also
# when a step fails: the job's exit trap prints it). Sourced, not run.

step_names=()
step_times=()
step_job_start=$SECONDS

step() {
  local name=$1
  shift
  echo "== $name"
  local started=$SECONDS status=0
  "$@" || status=$?
  local took=$((SECONDS - started))
  step_names+=("$name")
  step_times+=("$took")
  if [ $status -ne 0 ]; then
    echo "== $name: FAILED (exit status $status) after $(step_clock $took)"
    return $status
  fi
  echo "== $name: $(step_clock $took)"
}

step_clock() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

step_summary() {
  local i
  echo "== step times"
  for i in "${!step_names[@]}"; do
    printf '   %-44s %s\n' "${step_names[$i]}" "$(step_clock "${step_times[$i]}")"
  done
  printf '   %-44s %s\n' "in all" "$(step_clock $((SECONDS - step_job_start)))"
}
